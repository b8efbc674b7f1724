#pragma once

#include <functional>
#include <set>

#include "Model/Routing.h"
#include "host/Writer/BgpAttrWriter.h"
#include "host/Writer/Undo.h"

namespace Host {

/// Writes one VRF's routes. Of those for one prefix, the route to the CPU for an address wins, then
/// the connected route of the lowest interface, then the configured route. A change of one route
/// that fails leaves nothing behind, so that the ones before it can be taken back exactly.
class RouteWriter {
 public:
  template <class Addr>
  struct Tables {
    Vek::Ptr<Routing::RouteTable<Addr>> routes;
    Vek::Ptr<Routing::ForwardingTable<Addr>> forwarding;
    Vek::Ptr<Plenk::Routing::BgpRouteInfoStatus> bgpRoutes;
  };

  /// Gives the configured route of a prefix, or null.
  using Configured = std::function<const Interned<Paths>*(const Pexon::IpGenPrefix&)>;

  RouteWriter(Tables<Pexon::IpAddr> ipv4, Tables<Pexon::Ip6Addr> ipv6,
              Vek::Ptr<Routing::Bgp::BgpAttrInfoStatus> attributes)
      : ipv4_(std::move(ipv4)), ipv6_(std::move(ipv6)), bgp_(std::move(attributes)) {}

  const Tables<Pexon::IpAddr>& ipv4Tables() const { return ipv4_; }
  const Tables<Pexon::Ip6Addr>& ipv6Tables() const { return ipv6_; }

  /// Changes a configured route; null is none. The caller holds its paths while it is configured.
  void configure(const Pexon::IpGenPrefix& prefix, const Interned<Paths>* before,
                 const Interned<Paths>* after);

  /// Adds or drops the two routes that an interface's address gives, both or neither.
  template <class Addr>
  void countAddress(Use use, Pexon::IntfId intf, const Pexon::AddrWithMask<Addr>& address,
                    const Configured& configured) {
    using Prefix = Pexon::BasicPrefix<Addr>;
    const Prefix host(address.address, Addr::bits);
    const Local cpu{{}, route(Routing::RouteType::receive, {})};
    const Prefix subnet(address.address, address.length);
    const Local connected{intf, route(Routing::RouteType::connected, {{Addr(), intf}})};
    countLocal(use, host, cpu, configured);
    orUndo([&] { countLocal(use, subnet, connected, configured); },
           [&] { countLocal(opposite(use), host, cpu, configured); });
  }

 private:
  /// One of type `none` is no route.
  struct Route {
    Routing::RouteType type = Routing::RouteType::none;
    Interned<Paths> paths;

    auto operator<=>(const Route&) const = default;
  };

  /// A route that an address gives, ranked by its interface. One to the CPU has none, so it wins.
  using Local = std::pair<Pexon::IntfId, Route>;

  static Route route(Routing::RouteType type, std::vector<NextHop> nextHops);
  static Route configuredRoute(const Interned<Paths>* paths);

  void countLocal(Use use, const Pexon::IpGenPrefix& prefix, const Local& local,
                  const Configured& configured);
  void replace(const Pexon::IpGenPrefix& prefix, const Route& before, const Route& after);
  template <class Addr>
  void replace(const Tables<Addr>& tables, const Pexon::BasicPrefix<Addr>& prefix,
               const Route& before, const Route& after);
  template <class Addr>
  void writeRoute(const Tables<Addr>& tables, const Pexon::BasicPrefix<Addr>& prefix,
                  const Route& route);
  template <class Addr>
  void count(Use use, const Tables<Addr>& tables, const Route& route);
  /// Adds the forwarding entry of a route, or removes it.
  template <class Addr>
  void writeFec(Use use, const Tables<Addr>& tables, const Route& route);

  Tables<Pexon::IpAddr> ipv4_;
  Tables<Pexon::Ip6Addr> ipv6_;
  BgpAttrWriter bgp_;
  UseCount<> fecs_;
  std::map<Pexon::IpGenPrefix, std::multiset<Local>> locals_;
};

}  // namespace Host
