/*
 * Replays the switch's forwarding decision for one sampled frame to learn its output and outgoing
 * VLAN. doOutputDetermination() hands an IP frame addressed to the router to a RoutedFrame, which
 * goes from receive() through route() to forward(); other frames go to bridge() if their output is
 * wanted. forward() may end in bridge() too, now towards the MAC address of the next hop, and
 * doGetOutputIntf() turns the bridging result into an output value. On the way, route() also looks
 * up the source's route and may add the router and gateway elements to the sample.
 */
#include "Sflow/Sampling/OutputDetermination.h"

#include "Sflow/Sampling/Families.h"
#include "Sflow/Sampling/Interfaces.h"
#include "Sflow/Trace.h"

namespace Sflow {

namespace {

using Pexon::IntfId;
using Pexon::VlanIntfId;
using Routing::RoutingOutputType;

/// Bridging is simulated only for a sample that is to carry its result.
bool wantsBridging(const SamplerSmInputs& inputs, const SampledFrame& frame) {
  return frame.hwOutIfIndex == 0 && inputs.sflowStatus->outputInterface();
}

/// Bridges the frame towards `input`'s destination, which it completes with the frame's origin.
U32 bridge(const SamplerSmInputs& inputs, const PktParser& parser, Bridging::BridgingInput input) {
  input.srcMac = parser.ethHdr.src;
  input.inIntf = inputs.intfName;
  input.inVlan = parser.vlanId;

  const Routing::Fhrp::VirtualRouterMacStatus& macs = *inputs.vrMacStatus;
  // The bridging simulator is told which addresses count as virtual router MACs. For VRRP, the L3
  // interface and the address together make the key, so the same address may count on one
  // interface and not on another.
  if (!macs.virtualRouterMac().isZero()) input.virtualMacIs(macs.virtualRouterMac(), true);
  if (macs.vrrpVirtualMac({parser.l3Intf(), input.dstMac})) input.virtualMacIs(input.dstMac, true);
  return doGetOutputIntf(inputs.bridgingSim->bridge(input), inputs.ethIntfStatusDir,
                         inputs.smCommonData);
}

/// The way of one frame through the router.
template <class Header>
class RoutedFrame {
 public:
  RoutedFrame(const SamplerSmInputs& inputs, const SampledFrame& frame, const Header& header,
              FlowSample& sample)
      : inputs_(inputs), frame_(frame), header_(header), sample_(sample) {}

  SimulatedOutput simulate() {
    // receive() may change outVlan_, so it has to finish before the VLAN is read for the result.
    const U32 output = receive();
    return {output, outVlan_};
  }

 private:
  using F = Family<Header>;
  using Addr = typename F::Addr;
  using Simulator = Routing::BasicRoutingSimulator<Addr>;
  using Route = Routing::RoutingOutput<Addr>;

  /// Finds the interface on which the router got the frame, and routes it from there.
  U32 receive() {
    VEK_TRACE(Trace::sm, 7, F::routingText);
    const U16 inVlan = frame_.parser.vlanId;
    // VLAN 0 passes only for a routed port. Such a frame has no VLAN interface to fall back on, so
    // without a status on the port itself it is reported as dropped below.
    if (inVlan == 0 && !frame_.parser.srcIntfRoutedPort) {
      VEK_TRACE(Trace::sm, 4, "VlanId is invalid (0)");
      return Output::dropped;
    }
    const IntfId port = inputs_.intfName;
    if (const auto* status = F::l3Status(inputs_, port)) return route(status->vrf());

    VEK_TRACE(Trace::sm, 4, F::noL3StatusText << port << " Checking Vlan intf for vlan " << inVlan);
    if (inVlan == 0) {
      F::traceNoVlan();
      return Output::dropped;
    }
    const IntfId vlanIntf = VlanIntfId::intfId(inVlan);
    if (const auto* status = F::l3Status(inputs_, vlanIntf)) return route(status->vrf());

    VEK_TRACE(Trace::sm, 4,
              "ipIntfStatus is not present for the vlan intf "
                  << vlanIntf << " and l2Intf " << port
                  << " returning swOutIfIndex: " << Output::internal);
    return Output::internal;
  }

  U32 route(const L3::VrfName& vrf) {
    if (F::endsTunnel(inputs_, header_)) return Output::unknown;
    const Simulator* simulator = F::routingSim(inputs_, vrf);
    if (!simulator) {
      VEK_TRACE(Trace::sm, 4, F::noSimulatorText << vrf);
      return Output::unknown;
    }

    const bool anyBgp = !F::bgpTables(inputs_).empty();
    // Set before the route search, which it steers towards the path that the hardware took.
    // Without a BGP table or the router extension it stays empty.
    if (anyBgp || inputs_.sflowStatus->routerExtension()) outIntfId_ = hardwareL3Intf();
    VEK_TRACE(Trace::sm, 6,
              "outIfIndex = " << frame_.hwOutIfIndex << ", outIntfId = " << outIntfId_);
    const Route routeOut = routeVia(*simulator, header_.dst, outIntfId_);
    const U32 output = forward(routeOut, vrf);

    // The source is looked up as if it were a destination, by way of the interface on which the
    // frame came in; this gives the prefix and next hop on the source's side.
    const IntfId inIntfId = anyBgp ? l3IntfOf(inputs_.intfName) : IntfId();
    const Route routeIn = routeVia(*simulator, header_.src, inIntfId);
    traceRoutes(routeIn, routeOut);
    // An unresolved next hop still counts as routed: forward() gives its output as unknown, yet
    // the elements are added.
    if (routeOut.outputType == RoutingOutputType::nextHop ||
        routeOut.outputType == RoutingOutputType::unresolved) {
      addRouterElement(routeIn, routeOut);
      addGatewayElement(routeIn, routeOut, vrf);
    }
    return output;
  }

  /// The look-ahead may have searched the same table for the same address already.
  Route routeVia(const Simulator& simulator, const Addr& address, IntfId viaIntf) const {
    const FoundRoutes<Addr>& ahead = std::get<FoundRoutes<Addr>>(frame_.routesAhead);
    // The look-ahead puts all the routed frames of a family in one VRF, so its result may belong
    // to another simulator. Then, or if neither address fits, the full search below gives the
    // answer.
    if (ahead.simulator == &simulator) {
      for (const auto* found : {&ahead.dst, &ahead.src}) {
        if (found->address == address) {
          return simulator.routeViaIntf(address, found->match, viaIntf);
        }
      }
    }
    return simulator.routeViaIntf(address, viaIntf);
  }

  U32 forward(const Route& route, const L3::VrfName& vrf) {
    if (route.outputType == RoutingOutputType::cpu) {
      VEK_TRACE(Trace::sm, 7, "Routed packet to cpu");
      return Output::internal;
    }
    const IntfId intf = route.nextHopIntf;
    const bool toVlan = VlanIntfId::isVlanIntfId(intf);
    // Without a resolved next hop and its MAC address there is nothing to bridge towards. The
    // range test comes before the conversion to a VLAN id below.
    if (route.outputType != RoutingOutputType::nextHop || route.nextHopEthAddr.isZero() ||
        (toVlan && intf.number() > Bridging::VlanIdOrNone::max)) {
      VEK_TRACE(Trace::sm, 7, "Routed packet has unknown output");
      return Output::unknown;
    }

    // Set ahead of the return for frames that need no bridging, so the outgoing VLAN is right even
    // when the hardware named the output. A next hop that is not on a VLAN interface leaves no
    // VLAN.
    outVlan_ = toVlan ? VlanIntfId::vlanId(intf) : Bridging::VlanIdOrNone();
    const bool toRoutedPort = !toVlan && F::l3Status(inputs_, intf);
    if (toRoutedPort) VEK_TRACE(Trace::sm, 4, "doOutputDetermination" << F::routedPortText << intf);
    VEK_TRACE(Trace::sm, 7,
              "Routed packet to next hop intf " << intf << " with outVlan " << outVlan_
                                                << " and nextHopEthAddr " << route.nextHopEthAddr
                                                << " and VRF " << vrf);
    if (!wantsBridging(inputs_, frame_)) return Output::unknown;
    return bridge(inputs_, frame_.parser,
                  {.dstMac = route.nextHopEthAddr,
                   .inIsRoutedPort = frame_.parser.srcIntfRoutedPort,
                   .outIntf = intf,
                   .outVlan = outVlan_,
                   .outIsRoutedPort = toRoutedPort});
  }

  IntfId l3IntfOf(IntfId port) const {
    return getL3IntfId(inputs_.bridgingSim->bridgingConfig(), port);
  }

  /// The L3 interface of the port that the hardware named, if that is known.
  IntfId hardwareL3Intf() const {
    if (frame_.hwOutIfIndex == 0) return {};
    const IntfId* port = inputs_.smCommonData->intfIdCache().find(frame_.hwOutIfIndex);
    if (port) return l3IntfOf(*port);
    VEK_TRACE(Trace::sm, 4, "Unknown ifIndex " << frame_.hwOutIfIndex);
    return {};
  }

  void traceRoutes(const Route& in, const Route& out) const {
    VEK_TRACE(Trace::sm, 6,
              "Trying to add SFLExtended_router:\nrouteIn => type:"
                  << in.outputType << ", nextHopIp:" << in.nextHop << ", prefix:" << in.prefix
                  << ", sourceIp:" << header_.src << "\nrouteOut => type:" << out.outputType
                  << ", nextHopIp:" << out.nextHop << ", nextHopIntf:" << out.nextHopIntf
                  << ", prefix:" << out.prefix << ", destIp:" << header_.dst);
  }

  void addRouterElement(const Route& routeIn, const Route& routeOut) {
    if (!inputs_.sflowStatus->routerExtension()) return;
    addExtendedRouterHeader(sample_, sample_.routerElement, routeOut.nextHop,
                            routeIn.prefixLength(), routeOut.prefixLength());
  }

  void addGatewayElement(const Route& routeIn, const Route& routeOut, const L3::VrfName& vrf) {
    // The destination's route decides alone. The source's route may be of another type, and its
    // table entry is passed on untested.
    if (std::ranges::count(F::bgpRouteTypes, routeOut.routeType) == 0) return;
    const auto [table, attrStatus] = exportedBgp<F>(inputs_, vrf);
    if (!table || !attrStatus) return;
    const auto entryDst = table->entry(routeOut.prefix);
    if (!entryDst) return;

    // Without ECMP the next hop is certain. With it, the route's interface must be the one that
    // the hardware named: if the paths leave by VLANs 10 and 20 and the output port is an access
    // port in VLAN 20, a route by VLAN 20 matches. With hwOutIfIndex 0, outIntfId_ is empty and
    // confirms no path.
    const bool nexthopKnown = !entryDst.ecmp || routeOut.nextHopIntf == outIntfId_;
    addExtendedGatewayHeader(sample_, sample_.gatewayElement, table->entry(routeIn.prefix),
                             entryDst, routeIn.nextHop, routeOut.nextHop, nexthopKnown,
                             *attrStatus);
  }

  const SamplerSmInputs& inputs_;
  const SampledFrame& frame_;
  const Header& header_;
  FlowSample& sample_;
  /// The L3 interface by which the hardware says that the frame left; it steers the choice of path.
  IntfId outIntfId_;
  // Stays the incoming VLAN unless forward() reaches a usable next hop.
  U16 outVlan_ = frame_.parser.vlanId;
};

}  // namespace

bool needsOutputDetermination(const SamplerSmInputs& inputs, bool hasHwOutput) {
  const Status& status = *inputs.sflowStatus;
  const AllBgpRouteInfoStatus& bgp = *inputs.allBgpRouteInfoStatus;
  // These need the routes themselves, which a hardware output does not supply, so hasHwOutput
  // plays no part here.
  if (status.routerExtension() || !bgp.bgpRouteInfoStatus().empty()) return true;
  // An IPv6 table alone does not hold up a frame whose output the hardware has named.
  const bool shortcut = hasHwOutput && !status.switchExtension();
  // With outputInterface() on, both extensions off and no BGP tables, a frame without a hardware
  // output gives true and one with it false. Turning on switchExtension() makes both true.
  return !shortcut && (status.outputInterface() || !bgp.bgpRoute6InfoStatus().empty());
}

SimulatedOutput doOutputDetermination(const SamplerSmInputs& inputs, const SampledFrame& frame,
                                      FlowSample& sample) {
  VEK_TRACE(Trace::sm, 8, "doOutputDetermination" << ", hwOutIfIndex = " << frame.hwOutIfIndex);
  const PktParser& parser = frame.parser;
  // A frame addressed to the router but without an IP header falls through to the bridging below.
  if (parser.dstIsFabric) {
    if (const auto* header = std::get_if<Ipv4Header>(&frame.ip)) {
      return RoutedFrame(inputs, frame, *header, sample).simulate();
    }
    if (const auto* header = std::get_if<Ipv6Header>(&frame.ip)) {
      return RoutedFrame(inputs, frame, *header, sample).simulate();
    }
  }

  const U16 vlan = parser.vlanId;
  if (!wantsBridging(inputs, frame)) return {Output::unknown, vlan};
  VEK_TRACE(Trace::sm, 7, "Simulate bridging pkt");
  return {bridge(inputs, parser, {.dstMac = parser.ethHdr.dst, .outVlan = vlan}), vlan};
}

IntfId getL3IntfId(const Vek::Ptr<const Bridging::Config>& brConfig, IntfId intf) {
  const Bridging::SwitchIntfConfig* config = brConfig->switchIntfConfig().find(intf);
  if (!config) {
    VEK_TRACE(Trace::sm, 3, "Missing switchIntfConfig for " << intf);
    return {};
  }
  const Bridging::SwitchportMode mode = config->switchportMode;
  IntfId l3Intf;
  // An access port with native VLAN 10 gives the interface of VLAN 10, and a routed port gives
  // itself. Any other mode leaves the result empty.
  if (mode == Bridging::SwitchportMode::access) l3Intf = VlanIntfId::intfId(config->nativeVlan);
  if (mode == Bridging::SwitchportMode::routed) l3Intf = intf;
  VEK_TRACE(Trace::sm, 7,
            "switchportMode " << static_cast<int>(mode) << ", nativeVlan " << config->nativeVlan
                              << ", l2IntfId " << intf << ", l3IntfId " << l3Intf);
  return l3Intf;
}

U32 doGetOutputIntf(const Bridging::BridgingOutput& out,
                    const Vek::Ptr<const Interface::EthIntfStatusDir>& ethIntfStatusDir,
                    const Vek::Ptr<SmCommonData>& smCommonData) {
  // Fabric and multicast are settled before the destination set is looked at, so a multicast frame
  // with an empty set is unknown and not dropped.
  if (out.dstIsFabric) {
    VEK_TRACE(Trace::sm, 7, "doGetOutputIntf" << ": dstIsFabric");
    return Output::internal;
  }
  if (out.dstIsMulticast) {
    VEK_TRACE(Trace::sm, 7, "doGetOutputIntf" << ": dstIsMulticast");
    return Output::unknown;
  }
  const Bridging::IntfSet& dest = out.destIntf;
  if (out.dropReason || dest.empty()) {
    VEK_TRACE(Trace::sm, 7, "doGetOutputIntf" << ": dropped or no output intfs");
    return Output::dropped;
  }

  if (dest.size() == 1) {
    VEK_TRACE(
        Trace::sm, 7,
        "doGetOutputIntf" << ": single output intf " << (dest.cpu ? IntfId::cpu() : dest.port));
  } else {
    VEK_TRACE(Trace::sm, 7, "doGetOutputIntf" << ": multiple output intfs " << dest.ports);
  }
  // The set is not empty here, so no ports means the CPU alone. One port gives its ifIndex even if
  // the CPU is in the set too, or 0, the unknown output, if it has no status. Three ports give
  // 0x80000003.
  if (dest.ports == 0) return Output::internal;
  if (dest.ports == 1) return findIfIndex(ethIntfStatusDir, dest.port, smCommonData);
  return Output::multiple + dest.ports;
}

}  // namespace Sflow
