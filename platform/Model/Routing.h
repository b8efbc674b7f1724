#pragma once

// What decides where a routed frame goes. A VRF has, for each family, a route table (prefix to
// route) and a forwarding table (the paths that routes share). A writer fills them so:
//
//   route to            routeType           its FEC's paths
//   an own address      receive             none needed: fecId 0
//   a subnet            connected           {.intf}, without a hop
//   next hops           staticRoute, bgp    {.hop, .intf} each; several for ECMP
//   nowhere (drop)      staticRoute         none: fecId 0
//
// The writer chooses FEC ids, other than 0, for each forwarding table. Routes with the same paths
// should share one FEC: that keeps the table small enough to stay in the cache. A route of type
// `bgp` has more to it in Model/Bgp.h.

#include "Pexon/IntfId.h"
#include "Pexon/PrefixMap.h"
#include "Pexon/VrfName.h"
#include "Vek/Attribute.h"
#include "Vek/SmallArray.h"

namespace Routing {

/// Says, by being there, that a VRF routes IPv4.
struct RoutingInfo final : Vek::Entity {
  using Entity::Entity;
};

/// Where a route came from. `bgp` serves both families; each has its own codes for finer kinds.
enum class RouteType : U8 {
  none = 0,
  connected = 1,
  receive = 2,
  staticRoute = 3,
  ibgp6 = 9,
  bgp = 12,
  ibgp = 20,
  ebgp = 21,
};

/// Names a forwarding equivalence class: a list of paths.
using FecId = U32;

struct Route {
  FecId fecId = 0;
  RouteType routeType = RouteType::none;
};

/// One path. Its interface is a VLAN interface or a routed port.
template <class Addr>
struct Via {
  Addr hop;
  Pexon::IntfId intf;

  auto operator<=>(const Via&) const = default;
};

template <class Addr>
class RouteTable : public Vek::Entity {
 public:
  using Entity::Entity;
  using Prefix = Pexon::BasicPrefix<Addr>;

  const Pexon::PrefixMap<Addr, Route>& route() const { return route_; }
  void routeIs(const Prefix& prefix, Route route) { route_.set(prefix, route); }
  void routeDel(const Prefix& prefix) { route_.erase(prefix); }

 private:
  Pexon::PrefixMap<Addr, Route> route_;
};

template <class Addr>
class ForwardingTable : public Vek::Entity {
 public:
  using Entity::Entity;
  /// Made from a braced list or a std::vector.
  using Fec = Vek::SmallArray<Via<Addr>, 1>;

  VEK_HASH_TABLE(FecId, Fec, fec)
};

namespace Hardware {

class Status final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onSflowDscpRewriteSupported() {}
    virtual void onSflowFrameTruncated() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_ATTRIBUTE(bool, sflowDscpRewriteSupported, onSflowDscpRewriteSupported)
  VEK_ATTRIBUTE(bool, sflowFrameTruncated, onSflowFrameTruncated)
};

}  // namespace Hardware

namespace Fhrp {

struct VirtualRouterMac {
  Pexon::IntfId intf;
  Pexon::EthAddr address;

  auto operator<=>(const VirtualRouterMac&) const = default;
};

/// The MAC addresses to which the router answers besides its own.
class VirtualRouterMacStatus final : public Vek::Entity {
 public:
  using Entity::Entity;

  /// Shared by all interfaces; all zero when there is none.
  VEK_FIELD(Pexon::EthAddr, virtualRouterMac)
  /// Those whose value is true count.
  VEK_TABLE(VirtualRouterMac, bool, vrrpVirtualMac)
};

}  // namespace Fhrp
}  // namespace Routing

namespace Routing6 {

/// Says, by being there, that a VRF routes IPv6.
struct RoutingInfo final : Vek::Entity {
  using Entity::Entity;
};

}  // namespace Routing6

namespace Plenk::Fib {

struct RouteStatus final : ::Routing::RouteTable<Pexon::IpAddr> {
  using RouteTable::RouteTable;
};
struct ForwardingStatus final : ::Routing::ForwardingTable<Pexon::IpAddr> {
  using ForwardingTable::ForwardingTable;
};

}  // namespace Plenk::Fib

namespace Plenk::Fib6 {

struct RouteStatus final : ::Routing::RouteTable<Pexon::Ip6Addr> {
  using RouteTable::RouteTable;
};
struct ForwardingStatus final : ::Routing::ForwardingTable<Pexon::Ip6Addr> {
  using ForwardingTable::ForwardingTable;
};

}  // namespace Plenk::Fib6

namespace Vrf {

using VrfId = U32;

namespace VrfIdMap {

class Status final : public Vek::Entity {
 public:
  using Entity::Entity;

  /// The writer gives each VRF, the default one too, a number of its own. A VRF that has none has
  /// no neighbours.
  VEK_TABLE(Vek::Name, VrfId, vrfId)
};

}  // namespace VrfIdMap
}  // namespace Vrf

namespace Arp::Table {

struct NeighborKey {
  Vrf::VrfId vrfId = 0;
  Pexon::IpGenAddr address;

  size_t hash() const { return address.hash() ^ std::rotl(U64{vrfId}, 32); }
  bool operator==(const NeighborKey&) const = default;
};

/// The neighbours of both families in all VRFs.
class Status final : public Vek::Entity {
 public:
  using Entity::Entity;

  /// `neighborIs({vrfId, address}, mac)`.
  VEK_HASH_TABLE(NeighborKey, Pexon::EthAddr, neighbor)
};

}  // namespace Arp::Table

namespace Tunnel::Decap {

class Config final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onDecapAddr(const Pexon::IpGenAddr&) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  /// The addresses at which the switch ends GRE tunnels. A set: every value is true.
  VEK_COLLECTION(Pexon::IpGenAddr, bool, decapAddr, onDecapAddr)
};

}  // namespace Tunnel::Decap
