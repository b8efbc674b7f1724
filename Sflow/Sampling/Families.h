/*
 * Supplies the lookups, constants and trace texts by which one template body serves both IP
 * versions. A template names Family<Header> and so reaches the matching interface status,
 * simulator and BGP tables in SamplerSmInputs. The pointers handed out are raw and may be null, so
 * callers test them before use. exportedBgp() builds on the same traits to find the BGP data of a
 * VRF for either family.
 */
#pragma once

// All that differs between the routing of an IPv4 frame and of an IPv6 one.

#include "Sflow/Sampling/IpHeader.h"
#include "Sflow/Sampling/OutputDetermination.h"
#include "Sflow/Trace.h"

namespace Sflow {

template <class Header>
struct Family;

template <>
struct Family<Ipv4Header> {
  using Addr = Pexon::IpAddr;

  static constexpr auto routingText = "Simulate routing pkt";
  static constexpr auto noL3StatusText = "IpIntfStatus not present for intf: ";
  static constexpr auto noSimulatorText = "Routing Simulator not present for VRF: ";
  static constexpr auto routedPortText = " dstIntfRoutedPort has ipIntfStatus";
  // RoutedFrame compares the type of the destination's route with this list; a type outside it
  // gets no gateway element.
  static constexpr std::array bgpRouteTypes{Routing::RouteType::bgp, Routing::RouteType::ibgp,
                                            Routing::RouteType::ebgp};

  static void traceNoVlan() { VEK_TRACE(Trace::sm, 4, "VlanId is invalid (0)"); }

  static const L3::Intf::FamilyStatus* l3Status(const SamplerSmInputs& inputs, Pexon::IntfId intf) {
    return inputs.ipStatus->ipIntfStatus(intf).get();
  }

  static bool endsTunnel(const SamplerSmInputs& inputs, const Ipv4Header& header) {
    // A GRE frame to an address that the tunnel simulator does not decapsulate is routed like any
    // other, and so is every GRE frame while there is no tunnel simulator.
    if (header.protocol != Ipv4Header::greProtocol) return false;
    const auto& tunnelSim = inputs.allTunnelSim->tunnelSim();
    return tunnelSim && tunnelSim->decapsulates(header.dst);
  }

  static const auto* routingSim(const SamplerSmInputs& inputs, const L3::VrfName& vrf) {
    return inputs.allRoutingSim->routingSim(vrf.stringValue()).get();
  }

  static const auto& bgpTables(const SamplerSmInputs& inputs) {
    return inputs.allBgpRouteInfoStatus->bgpRouteInfoStatus();
  }
  static const Vek::Dir& bgpExportDir(const SamplerSmInputs& inputs) {
    return *inputs.bgpExportStatusDir;
  }
};

template <>
struct Family<Ipv6Header> {
  using Addr = Pexon::Ip6Addr;

  static constexpr auto routingText = "Simulate ipv6 routing pkt";
  static constexpr auto noL3StatusText = "Ip6IntfStatus not present for intf: ";
  static constexpr auto noSimulatorText = "ipv6 routing is not supported for vrf ";
  static constexpr auto routedPortText = " dstIntfRotuedPort has ipIntfStatus";
  static constexpr std::array bgpRouteTypes{Routing::RouteType::bgp, Routing::RouteType::ibgp6};

  static void traceNoVlan() {
    VEK_TRACE(Trace::sm, 4,
              "VlanId is invalid (0) for inVlan, returning swOutIfIndex: " << Output::dropped);
  }

  static const L3::Intf::FamilyStatus* l3Status(const SamplerSmInputs& inputs, Pexon::IntfId intf) {
    return inputs.ip6Status->intf(intf).get();
  }

  // With this constant, RoutedFrame::route() goes straight on to the simulator for an IPv6 frame.
  static bool endsTunnel(const SamplerSmInputs& /*inputs*/, const Ipv6Header& /*header*/) {
    return false;
  }

  static const Routing6::Routing6Simulator* routingSim(const SamplerSmInputs& inputs,
                                                       const L3::VrfName& vrf) {
    // The one IPv6 simulator stands for the default VRF; any other VRF gets null, which route()
    // reports as an unknown output.
    return vrf == L3::defaultVrf ? inputs.routing6Sim.get() : nullptr;
  }

  static const auto& bgpTables(const SamplerSmInputs& inputs) {
    return inputs.allBgpRouteInfoStatus->bgpRoute6InfoStatus();
  }
  static const Vek::Dir& bgpExportDir(const SamplerSmInputs& inputs) {
    return *inputs.bgpExportStatus6Dir;
  }
};

/// The VRF's entity in a directory, if it is a T.
template <class T>
const T* vrfEntity(const Vek::Dir& dir, const L3::VrfName& vrf) {
  static_assert(std::is_final_v<T>, "comparing types, much cheaper than a cast, misses subclasses");
  const Vek::Entity* entity = dir.entityRef(vrf.stringValue()).get();
  // The null test has to come first, since typeid of a dereferenced null pointer throws. An entity
  // of another type gives null just as a missing one does.
  return entity && typeid(*entity) == typeid(T) ? static_cast<const T*>(entity) : nullptr;
}

struct ExportedBgp {
  const Plenk::Routing::BgpRouteInfoStatus* table = nullptr;
  const Routing::Bgp::BgpAttrInfoStatus* attrStatus = nullptr;
};

/// What BGP exports of a VRF's routes of the family F. Either part may be absent.
template <class F>
ExportedBgp exportedBgp(const SamplerSmInputs& inputs, const L3::VrfName& vrf) {
  const auto* status = vrfEntity<Routing::Bgp::BgpExportVrfStatus>(F::bgpExportDir(inputs), vrf);
  // A VRF in any other state yields two nulls, even if a table is still listed under its name.
  if (!status || status->state() != Routing::Bgp::BgpExportState::exported) return {};
  // The table is the family's own, while the attributes come from one directory for both families.
  return {F::bgpTables(inputs)[vrf.stringValue()].get(),
          vrfEntity<Routing::Bgp::BgpAttrInfoStatus>(*inputs.bgpAttrInfoStatusDir, vrf)};
}

}  // namespace Sflow
