/*
 * Checks which output a sampled frame is reported with, and the switch and router records beside
 * it. The fixture is itself a simulated switch: a test changes its tables, sends a frame through
 * sampleOf and compares what reached the collector. gtest constructs a new fixture for each test,
 * so a change to the tables lasts no longer than its test. sampleOf also makes a new sampler
 * machine for each frame, from the same inputs. The test with two VRFs in a batch keeps one
 * machine instead, and the last test calls doGetOutputIntf directly.
 */
#include <gmock/gmock.h>

#include "Sflow/Sampling/OutputDetermination.h"
#include "tests/Sflow/Sampling/Switch.h"

namespace Sflow {
namespace {

using Pexon::EthAddr;
using Pexon::IpGenAddr;
using Routing::RouteType;
using Testing::Frame;
using Testing::RouterRecord;

constexpr U32 toSwitch = 0x3fffffff;
constexpr U32 dropped = 0x40000100;
// The number of output ports is added to this, so two ports give several + 2. A single port is
// reported by its plain ifIndex.
constexpr U32 several = 0x80000000;
constexpr U32 noVlan = 0xffffffff;

struct OutputTest : testing::Test, Switch {
  U32 outputOf(U32 port, const Frame& frame) { return sampleOf(port, frame.sampled()).output; }

  const EthAddr broadcast{"ff:ff:ff:ff:ff:ff"};
  // Addressed to the router, which makes a frame a candidate for routing instead of bridging.
  // Tests add the IP header to it with ip().
  const Frame routed{.dst = routerMac};
};

TEST_F(OutputTest, BridgedFrames) {
  macTable->hostIs({10, hostMac(7)}, IntfId::cpu());
  // A broadcast in VLAN 10 from Ethernet1 leaves by Ethernet2 and Ethernet3, hence several + 2. In
  // VLAN 20 from Ethernet3 it leaves by Port-Channel1 alone, hence 100, and in VLAN 40 from
  // Ethernet6 by Ethernet3 alone. MAC entries count per VLAN: host 3 is known in VLAN 20, so a
  // frame for it in VLAN 10 is flooded like one for an unknown host.
  const struct {
    const char* what;
    U32 port;
    Frame frame;
    U32 output;
  } cases[] = {
      {"known", 1, Frame{.dst = hostMac(2)}.ip("10.0.10.9", "10.0.4.4"), 2},
      {"known, behind a LAG", 3, {.dst = hostMac(3), .tags = {20}}, 100},
      {"known, behind its own port", 2, {.dst = hostMac(2)}, dropped},
      {"known, behind the CPU", 1, {.dst = hostMac(7)}, toSwitch},
      {"known in another VLAN only", 1, {.dst = hostMac(3)}, several + 2},
      {"broadcast", 1, {.dst = broadcast}, several + 2},
      {"flooded to a LAG, not to its member", 3, {.dst = broadcast, .tags = {20}}, 100},
      {"flooded to the one other port", 6, {.dst = broadcast}, 3},
      {"flooded in a VLAN of one port", 3, {.dst = broadcast}, dropped},
      {"multicast", 1, {.dst = EthAddr("01:00:5e:00:00:05")}, 0},
      {"in a VLAN that its port does not carry", 1, {.dst = hostMac(3), .tags = {20}}, dropped},
      {"on a routed port", 4, {.dst = hostMac(2)}, dropped},
      {"for the router, but not IP", 1, {.dst = routerMac, .etherType = 0x8847}, toSwitch},
  };
  for (const auto& [what, port, frame, output] : cases) {
    EXPECT_EQ(outputOf(port, frame), output) << what;
  }
}

TEST_F(OutputTest, FloodingFollowsEachChangeOfAPortAtOnce) {
  // Each step builds on the one before, so their order matters. From Ethernet1 the flood reaches 2
  // and 3, then 3 (2 is blocked), 3 and 7, 7 (3 is down), 6 and 7, 6 (7 forwards like a LAG
  // member), and at last no port.
  const Frame frame{.dst = broadcast};
  EXPECT_EQ(outputOf(1, frame), several + 2);
  topology->blockedIs(ethernet(2), true);
  EXPECT_EQ(outputOf(1, frame), 3);
  // Blocking works on input too: the frame is dropped although Ethernet1 and Ethernet3 could still
  // take it.
  EXPECT_EQ(outputOf(2, frame), dropped);
  addPort(ethernet(7), 7, {.nativeVlan = 10});
  EXPECT_EQ(outputOf(1, frame), several + 2);
  ports->intfStatus(ethernet(3))->linkStatusIs(Interface::LinkStatus::down);
  EXPECT_EQ(outputOf(1, frame), 7);
  bridging->switchIntfConfigIs(ethernet(6), {.nativeVlan = 10});
  EXPECT_EQ(outputOf(1, frame), several + 2);
  ports->intfStatus(ethernet(7))->forwardingModelIs(Interface::ForwardingModel::dataLink);
  EXPECT_EQ(outputOf(1, frame), 6);
  ports->intfStatusDel(ethernet(6));
  EXPECT_EQ(outputOf(1, frame), dropped);
}

TEST_F(OutputTest, RoutedFrames) {
  routeIs("172.16.0.0/12", RouteType::staticRoute, {{"10.0.4.4", "Ethernet4"}});
  // No neighbour has this address. The route is still found, so the sample names the next hop and
  // the mask while the output stays 0.
  routeIs("172.17.0.0/16", RouteType::staticRoute, {{"10.0.4.99", "Ethernet4"}});
  // A route without paths drops its packets. Unlike an unresolved next hop, it leaves no router
  // record.
  routeIs("172.18.0.0/16", RouteType::staticRoute, {});
  routeIs("172.19.0.0/16", RouteType::staticRoute, {{"10.0.20.3", "Vlan4095"}});
  routeIs("2001:db9::/32", RouteType::staticRoute, {{"2001:db8:4::4", "Ethernet4"}});
  // Frames enter Ethernet2 untagged, so the input VLAN is 10, and it is also the output VLAN where
  // routing finds no way out. Host 5 has a neighbour entry but no MAC entry, so a packet for it is
  // routed into VLAN 20 and flooded there to Ethernet3 and Port-Channel1.
  const struct {
    const char* what;
    const char* dst;
    U32 output, outVlan;
    // Null means that the sample must carry no router record.
    const char* nexthop = nullptr;
    U32 dstMask = 0;
  } cases[] = {
      {"connected, behind a LAG", "10.0.20.3", 100, 20, "10.0.20.3", 24},
      {"back out of its own port", "10.0.10.2", 2, 10, "10.0.10.2", 24},
      {"flooded after routing", "10.0.20.5", several + 2, 20, "10.0.20.5", 24},
      {"connected, unresolved", "10.0.20.77", 0, 10, "10.0.20.77", 24},
      {"by a routed port", "172.16.0.1", 4, noVlan, "10.0.4.4", 12},
      {"next hop unresolved", "172.17.0.1", 0, 10, "10.0.4.99", 16},
      {"next hop in an impossible VLAN", "172.19.0.1", 0, 10, "10.0.20.3", 16},
      {"route that drops", "172.18.0.1", 0, 10},
      {"no route", "192.0.2.1", 0, 10},
      {"own address", "10.0.20.1", toSwitch, 10},
      {"IPv6, connected", "2001:db8:20::3", 100, 20, "2001:db8:20::3", 64},
      {"IPv6, by a routed port", "2001:db9::1", 4, noVlan, "2001:db8:4::4", 32},
      {"IPv6, own address", "2001:db8:4::1", toSwitch, 10},
  };
  for (const auto& [what, dst, output, outVlan, nexthop, dstMask] : cases) {
    SCOPED_TRACE(what);
    const bool ipv4 = IpGenAddr(dst).isIpv4();
    const auto sample =
        sampleOf(2, routed.ip(ipv4 ? "10.0.10.9" : "2001:db8:10::9", dst).sampled());
    std::optional<RouterRecord> router;
    if (nexthop) router = {IpGenAddr(nexthop), ipv4 ? 24U : 64U, dstMask};
    EXPECT_EQ(sample.output, output);
    EXPECT_EQ(sample.extendedSwitch, (Testing::SwitchRecord{10, 0, outVlan, 0}));
    EXPECT_EQ(sample.router, router);
  }
}

TEST_F(OutputTest, RoutingNeedsAnInputInterfaceWithAnAddress) {
  // Ethernet7 is a routed port that gets no l3IntfIs, so its frames are dropped. VLAN 40 of
  // Ethernet6 has no interface either, but there the frame is bridged to the router's MAC and so
  // ends at the switch.
  addPort(ethernet(7), 7, {Bridging::SwitchportMode::routed});
  for (Frame frame : {routed.ip("10.0.4.4", "10.0.10.2"), routed.ip("::1", "2001:db8:10::2")}) {
    EXPECT_EQ(outputOf(4, frame), 2);
    EXPECT_EQ(outputOf(7, frame), dropped);
    EXPECT_EQ(outputOf(6, frame), toSwitch);
    // The outer tag picks Vlan20 as the input interface. The IP header is found behind the second
    // tag as well.
    frame.tags = {20, 7};
    EXPECT_EQ(outputOf(3, frame), 2);
    frame.tags = {};
    // Only the source differs from the first frame, which was routed: a frame that bears the
    // router's own MAC as its source is dropped.
    frame.src = routerMac;
    EXPECT_EQ(outputOf(4, frame), dropped);
  }
}

TEST_F(OutputTest, AnotherVrfHasItsOwnNeighboursAndRoutesIpv4Only) {
  const Frame frame = routed.ip("10.0.10.9", "10.0.20.3");
  l3IntfIs(IntfId("Vlan10"), "red");
  // No routing simulator exists for red yet, so there is no route to report.
  EXPECT_EQ(sampleOf(1, frame.sampled()).router, std::nullopt);

  // Red gets the same routes as the default VRF, but the neighbours were entered under VRF id 1
  // and red has id 2. The next hop is therefore unresolved and the output 0.
  inputs.allRoutingSim->routingSimIs("red", nullptr, routes, fecs, arp, vrfIds);
  vrfIds->vrfIdIs("red", 2);
  EXPECT_EQ(outputOf(1, frame), 0);
  // Host 5's MAC, not host 3's, shows whose neighbour is used. It has no MAC entry, so VLAN 20 is
  // flooded, whereas the default VRF's neighbour would give 100.
  arp->neighborIs({2, IpGenAddr("10.0.20.3")}, hostMac(5));
  EXPECT_EQ(outputOf(1, frame), several + 2);
  EXPECT_EQ(sampleOf(1, routed.ip("::1", "2001:db8:20::3").sampled()).router, std::nullopt);
}

TEST_F(OutputTest, TwoVrfsOnOnePortRouteApartInOneBatch) {
  // Behind VLAN 20 lies red, whose own route to the same destination leaves by VLAN 20.
  routeIs("172.16.0.0/12", RouteType::staticRoute, {{"10.0.4.4", "Ethernet4"}});
  l3IntfIs(IntfId("Vlan20"), "red");
  vrfIds->vrfIdIs("red", 2);
  arp->neighborIs({2, IpGenAddr("10.0.20.3")}, hostMac(3));
  // routeIs fills the default VRF's tables, so red's own are filled by hand. The id 1000 lives in
  // redFecs and does not touch lastFecId.
  const Made<Plenk::Fib::RouteStatus> redRoutes;
  const Made<Plenk::Fib::ForwardingStatus> redFecs;
  constexpr Routing::FecId redFecId = 1000;
  redFecs->fecIs(redFecId, {{Pexon::IpAddr("10.0.20.3"), IntfId("Vlan20")}});
  redRoutes->routeIs(Pexon::Prefix("172.16.0.0/16"), {redFecId, RouteType::staticRoute});
  inputs.allRoutingSim->routingSimIs("red", nullptr, redRoutes, redFecs, arp, vrfIds);

  const Testing::Bytes inDefault =
      Frame{.dst = routerMac, .tags = {10}}.ip("10.0.10.9", "172.16.0.1").sampled();
  const Testing::Bytes inRed =
      Frame{.dst = routerMac, .tags = {20}}.ip("10.0.20.9", "172.16.0.1").sampled();
  // One machine takes both batches. A result kept by destination address alone, without the VRF,
  // would show in the sample that follows, whichever VRF comes first.
  sampleOn(ethernet(3));
  for (const bool redFirst : {false, true}) {
    SCOPED_TRACE(redFirst ? "red first" : "default first");
    auto samples = offer(redFirst ? std::vector{inRed, inDefault} : std::vector{inDefault, inRed});
    ASSERT_EQ(samples.size(), 2U);
    // Samples arrive in the order of their frames. After the swap the default VRF's sample is at 0
    // in both rounds.
    if (redFirst) std::swap(samples[0], samples[1]);
    EXPECT_EQ(samples[0].output, 4);
    EXPECT_EQ(samples[0].extendedSwitch, (Testing::SwitchRecord{10, 0, noVlan, 0}));
    EXPECT_EQ(samples[0].router, (RouterRecord{IpGenAddr("10.0.4.4"), 24, 12}));
    EXPECT_EQ(samples[1].output, 100);
    EXPECT_EQ(samples[1].extendedSwitch, (Testing::SwitchRecord{20, 0, 20, 0}));
    // The source mask is 0 because red's table holds nothing but the /16, which does not cover
    // 10.0.20.9.
    EXPECT_EQ(samples[1].router, (RouterRecord{IpGenAddr("10.0.20.3"), 0, 16}));
  }
}

TEST_F(OutputTest, AGreTunnelThatEndsHereIsNotRouted) {
  const Frame gre = Frame{.dst = routerMac, .protocol = 47}.ip("10.0.10.9", "10.0.4.4");
  EXPECT_EQ(outputOf(1, gre), 4);

  // From here on GRE to this address ends at the tunnel, with output 0 and no router record.
  // Another protocol to the same address is still routed.
  tunnels->decapAddrIs(IpGenAddr("10.0.4.4"), true);
  const auto sample = sampleOf(1, gre.sampled());
  EXPECT_EQ(sample.output, 0);
  EXPECT_EQ(sample.router, std::nullopt);
  EXPECT_EQ(outputOf(1, routed.ip("10.0.10.9", "10.0.4.4")), 4);

  // The address stays in the tunnel table, but without its simulator it no longer has an effect.
  inputs.allTunnelSim->tunnelSimDel();
  EXPECT_EQ(outputOf(1, gre), 4);
}

TEST_F(OutputTest, TheRouterAnswersToItsVirtualAddresses) {
  // Sends an IP packet and a frame without one. For the router, the first is routed to Ethernet4
  // and the second goes to the switch; otherwise both are flooded in VLAN 10.
  const auto expectForRouter = [this](const EthAddr& dst, bool expected) {
    SCOPED_TRACE(dst);
    EXPECT_EQ(outputOf(1, Frame{.dst = dst}.ip("10.0.10.9", "10.0.4.4")),
              expected ? 4 : several + 2);
    EXPECT_EQ(outputOf(1, Frame{.dst = dst}), expected ? toSwitch : several + 2);
  };
  // With no virtual router MAC set, a default-constructed address is still answered. Setting one
  // ends that, as the first call of expectForRouter shows.
  EXPECT_EQ(outputOf(1, Frame{.dst = EthAddr()}.ip("10.0.10.9", "10.0.4.4")), 4);
  virtualMacs->virtualRouterMacIs(hostMac(50));
  virtualMacs->vrrpVirtualMacIs({IntfId("Vlan10"), hostMac(51)}, true);
  virtualMacs->vrrpVirtualMacIs({IntfId("Vlan10"), hostMac(52)}, false);
  // The frames arrive in VLAN 10, so a MAC that is enabled on Vlan20 must not match.
  virtualMacs->vrrpVirtualMacIs({IntfId("Vlan20"), hostMac(53)}, true);
  expectForRouter(EthAddr(), false);
  expectForRouter(hostMac(50), true);
  expectForRouter(hostMac(51), true);
  expectForRouter(hostMac(52), false);
  expectForRouter(hostMac(53), false);
}

TEST_F(OutputTest, TablesThatCouldNotBeMountedCountAsEmpty) {
  // The simulators received their tables in Switch's constructor, so they are made anew here with
  // null in place of the MAC, neighbour and VRF id tables. Routes remain: the known host 2 is
  // flooded, and a routed packet has output 0 but a full router record.
  inputs.bridgingSim =
      Bridging::BridgingSimulator::BridgingSimulatorIs("", bridging, nullptr, ports, topology);
  inputs.allRoutingSim->routingSimDel("default");
  inputs.allRoutingSim->routingSimIs("default", nullptr, routes, fecs, nullptr, nullptr);
  inputs.routing6Sim = Routing6::Routing6Simulator::Routing6SimulatorIs("default", nullptr, routes6,
                                                                        fecs6, nullptr, nullptr);
  EXPECT_EQ(outputOf(1, {.dst = hostMac(2)}), several + 2);
  for (const char* dst : {"10.0.20.3", "2001:db8:20::3"}) {
    SCOPED_TRACE(dst);
    const bool ipv4 = IpGenAddr(dst).isIpv4();
    const U32 mask = ipv4 ? 24 : 64;
    const auto sample =
        sampleOf(1, routed.ip(ipv4 ? "10.0.10.9" : "2001:db8:10::9", dst).sampled());
    EXPECT_EQ(sample.output, 0);
    EXPECT_EQ(sample.router, (RouterRecord{IpGenAddr(dst), mask, mask}));
  }
}

TEST_F(OutputTest, TheCpuDoesNotCountAmongSeveralOutputs) {
  const auto outputWithCpu = [this](U32 portCount) {
    // With the CPU among the destinations, one port is still reported by its own ifIndex, 3, and
    // two ports as several + 2, not several + 3.
    return doGetOutputIntf({.destIntf = {.cpu = true, .ports = portCount, .port = ethernet(3)}},
                           ports, inputs.smCommonData);
  };
  EXPECT_EQ(outputWithCpu(1), 3);
  EXPECT_EQ(outputWithCpu(2), several + 2);
}

}  // namespace
}  // namespace Sflow
