/*
 * Building a Models fills a new entity manager with the objects that its members point to. The
 * default member initializers do all of this, in the order of declaration: from `config` on, each
 * makes an object, registers it under a path through entity() or table(), and keeps the pointer.
 * The manager therefore has to come before them, and no further call is needed once the struct is
 * built.
 */
#pragma once

#include "Model/Bridging.h"
#include "Model/Interface.h"
#include "Model/Ip.h"
#include "Model/KernelNetInfo.h"
#include "Model/Lacp.h"
#include "Model/Redundancy.h"
#include "Model/Routing.h"
#include "Model/Sflow.h"
#include "Tolvo/EntityManager.h"

namespace Host {

/// A new state database, and a handle to everything that is always in it.
struct Models {
  /// Makes a T and puts it at a path.
  template <class T>
  Vek::Ptr<T> entity(const std::string& path) const {
    // The path is used twice, to construct the object and to register it, so the two cannot
    // differ. For `config`, Sflow::Config is made from "sflow/config" and then put at
    // "sflow/config". A second call with the same path would make a second object, while the
    // member would still point to the first.
    auto made = Vek::make<T>(path);
    entityManager->entityIs(path, made);
    return made;
  }
  // Differs from entity() only in registering through tableIs(). Nothing here ties a type to one
  // or the other, so each member's initializer has to choose the right one.
  template <class T>
  Vek::Ptr<T> table(const std::string& path) const {
    auto made = Vek::make<T>(path);
    entityManager->tableIs(path, made);
    return made;
  }

  // Must stay the first member: the initializers below call entity() and table(), which go through
  // this pointer, and members are initialized in the order of declaration. Moved lower, it would
  // be used before it exists.
  Vek::Ptr<Tolvo::EntityManager> entityManager = Vek::make<Tolvo::EntityManager>();
  // Made directly rather than through entity(), so it is not put in the entity manager: code
  // reaches it through this member.
  Vek::Ptr<Redundancy::RedundancyStatus> redundancyStatus =
      Vek::make<Redundancy::RedundancyStatus>("redundancyStatus");

  Vek::Ptr<Sflow::Config> config = entity<Sflow::Config>("sflow/config");
  Vek::Ptr<Sflow::CounterConfig> counterConfig =
      entity<Sflow::CounterConfig>("sflow/counterConfig");
  Vek::Ptr<Sflow::Status> status = entity<Sflow::Status>("sflow/status");
  // Hardware takes a pair of these types, the config as const and the status as one that it may
  // change.
  Vek::Ptr<Sflow::HwConfig> hwConfig = entity<Sflow::HwConfig>("sflow/hwconfig");
  Vek::Ptr<Sflow::HwStatus> hwStatus = entity<Sflow::HwStatus>("sflow/hwstatus");

  Vek::Ptr<Interface::AllIntfStatusDir> allIntfStatusDir =
      entity<Interface::AllIntfStatusDir>("interface/status/all");
  // The path comes from Cell::path with 0, as for `allVrfStatusLocal`, and not from the bare
  // literal.
  Vek::Ptr<Interface::AllIntfStatusLocalDir> allIntfStatusLocalDir =
      entity<Interface::AllIntfStatusLocalDir>(Cell::path("interface/status/local", 0));
  Vek::Ptr<Interface::EthIntfConfigDir> ethIntfConfigDir =
      entity<Interface::EthIntfConfigDir>("interface/config/eth/intf");
  Vek::Ptr<Interface::EthIntfStatusDir> ethIntfStatusDir =
      entity<Interface::EthIntfStatusDir>("interface/status/eth/intf");
  Vek::Ptr<Interface::AllEthPhyIntfConfigDir> ethPhyIntfConfigDir =
      entity<Interface::AllEthPhyIntfConfigDir>("interface/config/eth/phy/all");
  Vek::Ptr<Interface::AllEthPhyIntfStatusDir> ethPhyIntfStatusDir =
      entity<Interface::AllEthPhyIntfStatusDir>("interface/status/eth/phy/all");
  Vek::Ptr<Interface::EthLagIntfConfigDir> ethLagIntfConfigDir =
      entity<Interface::EthLagIntfConfigDir>("interface/config/eth/lag");
  Vek::Ptr<Interface::EthLagIntfStatusDir> ethLagIntfStatusDir =
      entity<Interface::EthLagIntfStatusDir>("interface/status/eth/lag");
  Vek::Ptr<Lacp::LacpStatus> lacpStatus = entity<Lacp::LacpStatus>("lag/lacp/status");
  Vek::Ptr<Lacp::LacpCounters> lacpCounters = entity<Lacp::LacpCounters>("lag/lacp/counters");

  Vek::Ptr<Bridging::Config> bridgingConfig = entity<Bridging::Config>("bridging/config");
  Vek::Ptr<Bridging::Topology::Config> topoConfig =
      entity<Bridging::Topology::Config>("bridging/topology/config");
  Vek::Ptr<Plenk::Bridging::Status> plenkBridgingStatus =
      table<Plenk::Bridging::Status>("bridging/status");
  Vek::Ptr<Routing::Fhrp::VirtualRouterMacStatus> vrMacStatus =
      entity<Routing::Fhrp::VirtualRouterMacStatus>("routing/fhrp/vrMacStatus");

  Vek::Ptr<Ip::Status> ipStatus = entity<Ip::Status>("ip/status");
  Vek::Ptr<Ip6::Status> ip6Status = entity<Ip6::Status>("ip6/status");
  Vek::Ptr<Ip::AllVrfStatusLocal> allVrfStatusLocal =
      entity<Ip::AllVrfStatusLocal>(Cell::path("ip/vrf/status/local", 0));
  Vek::Ptr<Routing::RoutingInfo> routingInfo =
      entity<Routing::RoutingInfo>("routing/routingInfo/status");
  Vek::Ptr<Routing6::RoutingInfo> routing6Info =
      entity<Routing6::RoutingInfo>("routing6/routingInfo/status");
  Vek::Ptr<Vek::Dir> routingVrfInfoDir = entity<Vek::Dir>("routing/vrf/routingInfo/status");
  Vek::Ptr<Routing::Hardware::Status> routingHwStatus =
      entity<Routing::Hardware::Status>("routing/hardware/status");
  Vek::Ptr<Tunnel::Decap::Config> tunnelConfig =
      entity<Tunnel::Decap::Config>("routing/tunneldecap/config");
  Vek::Ptr<Plenk::Fib::RouteStatus> routeStatus = table<Plenk::Fib::RouteStatus>("routing/status");
  Vek::Ptr<Plenk::Fib::ForwardingStatus> forwardingStatus =
      table<Plenk::Fib::ForwardingStatus>("forwarding/status");
  Vek::Ptr<Plenk::Fib6::RouteStatus> route6Status =
      table<Plenk::Fib6::RouteStatus>("routing6/status");
  Vek::Ptr<Plenk::Fib6::ForwardingStatus> forwarding6Status =
      table<Plenk::Fib6::ForwardingStatus>("forwarding6/status");
  Vek::Ptr<Arp::Table::Status> arpPlenk = table<Arp::Table::Status>("arp/status");
  Vek::Ptr<Vrf::VrfIdMap::Status> arpPlenkVrfIdMap =
      table<Vrf::VrfIdMap::Status>("vrf/vrfIdMapStatus");
  Vek::Ptr<Vek::Dir> bgpAttrInfoStatusDir =
      entity<Vek::Dir>("routing/bgp/export/vrfBgpAttrInfoStatus");
  // The IPv4 and IPv6 directories have the same type, so only the path tells them apart, and the
  // compiler would not notice a swap.
  Vek::Ptr<Vek::Dir> bgpExportStatusDir = entity<Vek::Dir>("routing/bgp/export/vrfStatus/ipv4");
  Vek::Ptr<Vek::Dir> bgpExportStatus6Dir = entity<Vek::Dir>("routing/bgp/export/vrfStatus/ipv6");

  // These stay empty. They are there for the agent to mount.
  Vek::Ptr<KernelNetInfo::Status> kniStatus = table<KernelNetInfo::Status>("kni/ns/default/status");
  Vek::Ptr<Vek::Dir> ethPhyConfigSlices = entity<Vek::Dir>("interface/config/eth/phy/slice");
  Vek::Ptr<Vek::Dir> ethPhyStatusSlices = entity<Vek::Dir>("interface/status/eth/phy/slice");
  Vek::Ptr<Interface::AllEthIntfCounterPtrDir> ethPhyCounterDir =
      entity<Interface::AllEthIntfCounterPtrDir>("interface/counter/eth/phy");
  Vek::Ptr<Interface::AllIntfCounterDir> ethLagCounterDir =
      entity<Interface::AllIntfCounterDir>("interface/counter/eth/lag");
  // Distinct from `ethLagIntfConfigDir`, which is registered at "interface/config/eth/lag".
  Vek::Ptr<Lag::Config> lagConfig = entity<Lag::Config>("lag/config");
};

}  // namespace Host
