/*
 * Checks the containers that hold the simulators and the cached lookup of interface indexes. Both
 * containers hand back an existing simulator where they can, and their observers should hear of
 * real changes alone, which the watchers record.
 */
#include <gmock/gmock.h>

#include "Sflow/Sampling/AllSimulators.h"
#include "Sflow/Sampling/Interfaces.h"

namespace Sflow {
namespace {

TEST(AllRoutingSimulatorTest, KeepsAVrfsFirstSimulatorAndTellsOnlyOfChanges) {
  struct Watcher : Vek::Observer<AllRoutingSimulator> {
    using Observer::Observer;
    void onRoutingSim(const Vek::Name& name) override { told.push_back(name); }
    std::vector<Vek::Name> told;
  };
  const auto all = Vek::make<AllRoutingSimulator>();
  Watcher watcher(all);
  // Each call brings new tables, so getting the same pointer back proves that the arguments were
  // ignored in favour of the first simulator.
  const auto simulatorOnNewTables = [&](const Vek::Name& name) {
    return all->routingSimIs(name, nullptr, Vek::make<Plenk::Fib::RouteStatus>(),
                             Vek::make<Plenk::Fib::ForwardingStatus>(), nullptr, nullptr);
  };

  const auto red = simulatorOnNewTables("red");
  EXPECT_EQ(simulatorOnNewTables("red"), red);
  EXPECT_NE(simulatorOnNewTables("blue"), red);
  EXPECT_EQ(all->routingSimDel("green"), nullptr);
  EXPECT_EQ(all->routingSimDel("red"), red);
  all->routingSimDelAll();
  EXPECT_EQ(all->routingSim("blue"), nullptr);
  // Red and blue are told once when built and once when removed; the repeated build of red and the
  // removal of the absent green say nothing.
  EXPECT_THAT(watcher.told, testing::ElementsAre("red", "blue", "red", "blue"));
}

TEST(AllTunnelSimulatorTest, RebuildsOnlyForAnotherConfiguration) {
  struct Watcher : Vek::Observer<AllTunnelSimulator> {
    using Observer::Observer;
    void onTunnelSim() override { ++told; }
    int told = 0;
  };
  const auto all = Vek::make<AllTunnelSimulator>();
  Watcher watcher(all);
  const auto config = Vek::make<Tunnel::Decap::Config>();

  const auto first = all->tunnelSimIs(config);
  EXPECT_EQ(all->tunnelSimIs(config), first);
  const auto second = all->tunnelSimIs(Vek::make<Tunnel::Decap::Config>());
  EXPECT_NE(second, first);
  EXPECT_EQ(all->tunnelSimDel(), second);
  EXPECT_EQ(all->tunnelSimDel(), nullptr);
  // Counted are the first build, the rebuild for another configuration and the first removal.
  EXPECT_EQ(watcher.told, 3);
}

TEST(FindIfIndexTest, CachesTheAnswerButGivesNoneForAPortWithoutStatus) {
  const Pexon::IntfId port("Ethernet1");
  const auto ports = Vek::make<Interface::EthIntfStatusDir>();
  const auto common = SmCommonData::SmCommonDataIs();
  const auto status = Vek::make<Interface::EthIntfStatus>(port);
  // The 0 for an unknown port must not be cached, or the 7 below would never be found.
  EXPECT_EQ(findIfIndex(ports, port, common), 0);

  status->ifIndexIs(7);
  ports->intfStatusIs(port, status);
  EXPECT_EQ(findIfIndex(ports, port, common), 7);
  status->ifIndexIs(8);
  // The cached 7 hides the new index 8, but once the port's status is gone the cache must not
  // answer either.
  EXPECT_EQ(findIfIndex(ports, port, common), 7);
  ports->intfStatusDel(port);
  EXPECT_EQ(findIfIndex(ports, port, common), 0);
}

}  // namespace
}  // namespace Sflow
