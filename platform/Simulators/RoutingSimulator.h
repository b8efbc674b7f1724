#pragma once

#include "Model/Routing.h"

namespace Routing {

enum class RoutingOutputType : U8 {
  /// There is no route, or one that drops.
  none = 0,
  nextHop = 1,
  /// The destination lies on a connected subnet and its MAC address is unknown.
  unresolved = 2,
  cpu = 3,
};

inline std::ostream& operator<<(std::ostream& out, RoutingOutputType type) {
  return out << static_cast<int>(type);
}

template <class Addr>
struct RoutingOutput {
  Addr nextHop;
  /// All zero when it is unknown.
  Pexon::EthAddr nextHopEthAddr;
  Pexon::IntfId nextHopIntf;
  Pexon::BasicPrefix<Addr> prefix;
  RoutingOutputType outputType = RoutingOutputType::none;
  RouteType routeType = RouteType::none;

  U32 prefixLength() const { return prefix.length(); }
};

/// Routes addresses of one family as the VRF does after which it is named. It keeps nothing of its
/// own, so it sees every change of the tables at once.
template <class Addr>
class BasicRoutingSimulator : public Vek::Entity {
 public:
  /// A table that could not be mounted counts as an empty one.
  struct Tables {
    Vek::Ptr<const RouteTable<Addr>> routeStatus;
    Vek::Ptr<const ForwardingTable<Addr>> forwardingStatus;
    Vek::Ptr<const Arp::Table::Status> arpPlenk;
    Vek::Ptr<const Vrf::VrfIdMap::Status> arpPlenkVrfIdMap;
  };

  BasicRoutingSimulator(const Vek::Name& name, Tables tables)
      : Entity(name), tables_(std::move(tables)) {
    if (!tables_.routeStatus) tables_.routeStatus = Vek::make<RouteTable<Addr>>();
    if (!tables_.forwardingStatus) tables_.forwardingStatus = Vek::make<ForwardingTable<Addr>>();
    if (!tables_.arpPlenk) tables_.arpPlenk = Vek::make<Arp::Table::Status>();
    if (!tables_.arpPlenkVrfIdMap) tables_.arpPlenkVrfIdMap = Vek::make<Vrf::VrfIdMap::Status>();
  }

  using Match = typename Pexon::PrefixMap<Addr, Route>::Entry;

  /// The address's route. Of several paths it takes the one through `viaIntf`, else the first.
  RoutingOutput<Addr> routeViaIntf(const Addr& address, Pexon::IntfId viaIntf) const {
    return routeViaIntf(address, routes().longestMatch(address), viaIntf);
  }

  /// The same, given the address's longest match in routes(), which a caller may have found with
  /// others at once.
  RoutingOutput<Addr> routeViaIntf(const Addr& address, const Match* match,
                                   Pexon::IntfId viaIntf) const {
    // Built where the caller wants it: copied whole, its narrow fields would be read back wide
    // before they are written.
    RoutingOutput<Addr> out;
    if (!match) return out;

    out.prefix = match->prefix;
    out.routeType = match->value.routeType;
    if (out.routeType == RouteType::receive) {
      out.outputType = RoutingOutputType::cpu;
    } else if (const Via<Addr>* via = path(match->value.fecId, viaIntf)) {
      const bool connected = out.routeType == RouteType::connected;
      out.nextHop = connected ? address : via->hop;
      out.nextHopEthAddr = neighbor(out.nextHop);
      out.nextHopIntf = via->intf;
      out.outputType = connected && out.nextHopEthAddr.isZero() ? RoutingOutputType::unresolved
                                                                : RoutingOutputType::nextHop;
    }
    return out;
  }

  const Pexon::PrefixMap<Addr, Route>& routes() const { return tables_.routeStatus->route(); }

 private:
  const Via<Addr>* path(FecId fecId, Pexon::IntfId viaIntf) const {
    const auto* fec = tables_.forwardingStatus->fec().find(fecId);
    if (!fec || fec->empty()) return nullptr;
    const Via<Addr>* preferred = std::ranges::find(*fec, viaIntf, &Via<Addr>::intf);
    return preferred != fec->end() ? preferred : fec->begin();
  }

  Pexon::EthAddr neighbor(const Addr& address) const {
    const Vrf::VrfId* vrfId = tables_.arpPlenkVrfIdMap->vrfId().find(name());
    const auto* mac = vrfId ? tables_.arpPlenk->neighbor().find({*vrfId, address}) : nullptr;
    return mac ? *mac : Pexon::EthAddr();
  }

  Tables tables_;
};

struct RoutingSimulator final : BasicRoutingSimulator<Pexon::IpAddr> {
  using BasicRoutingSimulator::BasicRoutingSimulator;

  static Vek::Ptr<RoutingSimulator> RoutingSimulatorIs(
      const Vek::Name& name, const Vek::Ptr<const RoutingInfo>& /*routingInfo*/,
      const Vek::Ptr<const Plenk::Fib::RouteStatus>& routeStatus,
      const Vek::Ptr<const Plenk::Fib::ForwardingStatus>& forwardingStatus,
      const Vek::Ptr<const Arp::Table::Status>& arpPlenk,
      const Vek::Ptr<const Vrf::VrfIdMap::Status>& arpPlenkVrfIdMap) {
    return Vek::make<RoutingSimulator>(
        name, Tables{routeStatus, forwardingStatus, arpPlenk, arpPlenkVrfIdMap});
  }
};

}  // namespace Routing

namespace Routing6 {

/// The same in both families.
using RoutingOutputType = Routing::RoutingOutputType;

struct Routing6Simulator final : Routing::BasicRoutingSimulator<Pexon::Ip6Addr> {
  using BasicRoutingSimulator::BasicRoutingSimulator;

  static Vek::Ptr<Routing6Simulator> Routing6SimulatorIs(
      const Vek::Name& name, const Vek::Ptr<const RoutingInfo>& /*routing6Info*/,
      const Vek::Ptr<const Plenk::Fib6::RouteStatus>& route6Status,
      const Vek::Ptr<const Plenk::Fib6::ForwardingStatus>& forwarding6Status,
      const Vek::Ptr<const Arp::Table::Status>& arpPlenk,
      const Vek::Ptr<const Vrf::VrfIdMap::Status>& arpPlenkVrfIdMap) {
    return Vek::make<Routing6Simulator>(
        name, Tables{route6Status, forwarding6Status, arpPlenk, arpPlenkVrfIdMap});
  }
};

}  // namespace Routing6
