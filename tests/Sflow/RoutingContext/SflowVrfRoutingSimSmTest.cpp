/*
 * Checks that a state machine keeps one routing simulator per VRF and a tunnel simulator in step
 * with its inputs. The default VRF's tables are handed to the machine directly; those of other
 * VRFs are mounted by path from the entity manager once an entry with routing information appears
 * in the directory. The fixture shares the directory, the entity manager and both simulator
 * containers with the machine, so tests change the inputs and read the results without asking the
 * machine. Captured traces show the order in which it works.
 */
#include <gmock/gmock.h>

#include "Sflow/RoutingContext/SflowVrfRoutingSimSm.h"
#include "tests/Support/TraceCapture.h"

namespace Sflow::Agent {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Key;

struct VrfRouting : testing::Test {
  /// Tables whose default route leads out of `intf`.
  static auto tablesVia(const char* intf) {
    const auto routes = Vek::make<Plenk::Fib::RouteStatus>();
    const auto forwarding = Vek::make<Plenk::Fib::ForwardingStatus>();
    routes->routeIs({}, {.fecId = 1, .routeType = Routing::RouteType::staticRoute});
    forwarding->fecIs(1, {{.hop = Pexon::IpAddr("10.0.0.1"), .intf = Pexon::IntfId(intf)}});
    return std::pair(routes, forwarding);
  }

  void addVrf(const std::string& vrf, const char* intf) {
    const auto [routes, forwarding] = tablesVia(intf);
    entityManager->tableIs("routing/vrf/status/" + vrf, routes);
    entityManager->tableIs("forwarding/vrf/status/" + vrf, forwarding);
    // The entry goes in last: a running machine reacts to it by mounting both paths, so the tables
    // must already be there.
    vrfs->entityRefIs(vrf, Vek::make<Routing::RoutingInfo>());
  }

  Vek::Ptr<SflowVrfRoutingSimSm> start() const {
    const auto [routes, forwarding] = tablesVia("Vlan1");
    return SflowVrfRoutingSimSm::SflowVrfRoutingSimSmIs(
        {.routingInfo = Vek::make<Routing::RoutingInfo>(),
         .routeStatus = routes,
         .forwardingStatus = forwarding,
         .tunnelConfig = Vek::make<Tunnel::Decap::Config>(),
         .routingVrfInfoDir = vrfs,
         .allTunnelSim = tunnels,
         .allRoutingSim = simulators,
         .entityManager = entityManager,
         .arpPlenk = Vek::make<Arp::Table::Status>(),
         .arpPlenkVrfIdMap = Vek::make<Vrf::VrfIdMap::Status>()});
  }

  // Three outcomes are kept apart: "no simulator" when the VRF has none, an empty string when its
  // simulator finds no route, and otherwise the interface of the default route.
  std::string outputIn(const std::string& vrf) const {
    const auto& simulator = simulators->routingSim(vrf);
    if (!simulator) return "no simulator";
    return simulator->routeViaIntf(Pexon::IpAddr("192.0.2.1"), {}).nextHopIntf.stringValue();
  }

  Vek::Ptr<Tolvo::EntityManager> entityManager = Vek::make<Tolvo::EntityManager>();
  Vek::Ptr<Vek::Dir> vrfs = Vek::make<Vek::Dir>();
  Vek::Ptr<AllRoutingSimulator> simulators = Vek::make<AllRoutingSimulator>();
  Vek::Ptr<AllTunnelSimulator> tunnels = Vek::make<AllTunnelSimulator>();
};

TEST_F(VrfRouting, StartUpCoversTheDefaultVrfAndThoseWithRoutingInformation) {
  addVrf("red", "Vlan2");
  vrfs->entityRefIs("blue", nullptr);
  Testing::TraceCapture traces("SflowAgent/7");
  const auto machine = start();
  EXPECT_EQ(outputIn("default"), "Vlan1");
  EXPECT_EQ(outputIn("red"), "Vlan2");
  EXPECT_EQ(outputIn("blue"), "no simulator");
  // Blue was added after red but is handled before it, and the default VRF leaves no line at this
  // trace level.
  EXPECT_THAT(traces.take(),
              ElementsAre("unmounting fib/fwd status for blue",
                          "Creating Routing Simulator for VRF: red", "Creating Tunnel Simulator"));
}

TEST_F(VrfRouting, ASimulatorAndItsMountsComeAndGoWithTheVrf) {
  // The name is made of printf conversions, so it must pass through paths and messages as plain
  // text.
  const std::string vrf = "%s%n";
  const std::function<void()> removals[] = {
      [&] { vrfs->entityRefIs(vrf, nullptr); },
      [&] { vrfs->entryDel(vrf); },
  };
  const auto machine = start();
  for (const auto& remove : removals) {
    addVrf(vrf, "Vlan2");
    // New tables now lie under the same paths and the entry holds new routing information, yet the
    // existing simulator must not be rebuilt.
    addVrf(vrf, "Vlan3");
    EXPECT_EQ(outputIn(vrf), "Vlan2") << "a simulator keeps the tables it was built on";
    EXPECT_THAT(entityManager->mountedTables(),
                ElementsAre("forwarding/vrf/status/%s%n", "routing/vrf/status/%s%n"));
    remove();
    // The default VRF has no directory entry and no mounts, so removals leave its simulator alone.
    EXPECT_THAT(simulators->routingSim().items(), ElementsAre(Key("default")));
    EXPECT_THAT(entityManager->mountedTables(), IsEmpty());
  }
}

TEST_F(VrfRouting, AVrfThatLacksATableHasNoRoutes) {
  addVrf("red", "Vlan2");
  addVrf("blue", "Vlan3");
  entityManager->tableIs("routing/vrf/status/red", nullptr);
  entityManager->tableIs("forwarding/vrf/status/blue", nullptr);
  const auto machine = start();
  // Empty rather than "no simulator": the simulator is built even if one of its two tables is
  // missing, and then finds no route.
  EXPECT_EQ(outputIn("red"), "");
  EXPECT_EQ(outputIn("blue"), "");
}

TEST_F(VrfRouting, AnOverlongVrfNameChangesNothing) {
  const auto machine = start();
  const size_t reported = Vek::reportedExceptions();
  // One byte over the limit is enough. Both tables exist under their paths, so the missing mounts
  // below show that the name was refused and not merely that nothing was found.
  addVrf(std::string(L3::VrfName::maxBytes + 1, 'v'), "Vlan2");
  EXPECT_EQ(Vek::reportedExceptions(), reported + 1) << "the range error reaches the directory";
  EXPECT_THAT(simulators->routingSim().items(), ElementsAre(Key("default")));
  EXPECT_THAT(entityManager->mountedTables(), IsEmpty());
}

TEST_F(VrfRouting, AWholePassSkipsAnOverlongVrfNameAndGoesOn) {
  // The letters l and m sort both names between blue and red, so the simulator for red proves that
  // the pass goes on after the name it skips. The longest name is exactly at the limit and must be
  // accepted.
  const std::string longest(L3::VrfName::maxBytes, 'l');
  const std::string overlong(L3::VrfName::maxBytes + 1, 'm');
  // The 100 is written out here, so a change of VrfName::maxBytes must be made in this text as
  // well.
  const std::string skipped = "Skipping VRF: " + overlong + ": VrfName::bytes > 100 not allowed";
  const std::string pass = "void Sflow::Agent::SflowVrfRoutingSimSm::handleVrfRoutingSimulator()";
  const auto entry = [](const std::string& vrf) {
    return "void Sflow::Agent::SflowVrfRoutingSimSm::handleVrfRoutingSimulator(Vek::Name) for " +
           vrf;
  };
  for (const auto& vrf : {"blue", longest.c_str(), overlong.c_str(), "red"}) addVrf(vrf, "Vlan2");
  Testing::TraceCapture traces("SflowAgent/1,SflowAgent/8");
  const auto machine = start();
  EXPECT_THAT(simulators->routingSim().items(),
              ElementsAre(Key("blue"), Key("default"), Key(longest), Key("red")));
  EXPECT_TRUE(tunnels->tunnelSim());
  EXPECT_THAT(entityManager->mountedTables(),
              ElementsAre("forwarding/vrf/status/blue", "forwarding/vrf/status/" + longest,
                          "forwarding/vrf/status/red", "routing/vrf/status/blue",
                          "routing/vrf/status/" + longest, "routing/vrf/status/red"));
  EXPECT_THAT(traces.take(),
              ElementsAre("void Sflow::Agent::SflowVrfRoutingSimSm::handleInitialized()", pass,
                          entry("blue"), entry(longest), entry(overlong), skipped, entry("red"),
                          "void Sflow::Agent::SflowVrfRoutingSimSm::handleTunnelSimulator()"));

  // addVrf() writes through this member, so it is replaced first. The machine still holds the old
  // directory and learns of the new entries together, in a single pass, when it is given the new
  // one.
  vrfs = Vek::make<Vek::Dir>();
  for (const auto& vrf : {"green", overlong.c_str(), "white"}) addVrf(vrf, "Vlan3");
  machine->routingVrfInfoDirIs(vrfs);
  EXPECT_EQ(outputIn("white"), "Vlan3");
  // A new directory starts another whole pass, but neither initialization nor the tunnel simulator
  // is handled again.
  EXPECT_THAT(traces.take(),
              ElementsAre(pass, entry("green"), entry(overlong), skipped, entry("white")));
}

TEST_F(VrfRouting, TheTunnelSimulatorFollowsItsConfiguration) {
  const auto machine = start();
  const auto config = machine->tunnelConfigDel();
  EXPECT_FALSE(tunnels->tunnelSim());
  // The same configuration comes back, and a simulator must be built for it although one existed
  // for it before.
  machine->tunnelConfigIs(config);
  ASSERT_TRUE(tunnels->tunnelSim());
  EXPECT_EQ(tunnels->tunnelSim()->tunnelConfig(), config);
}

}  // namespace
}  // namespace Sflow::Agent
