/*
 * Checks how the agent comes up: the mounts complete, a creator is built from the mounted objects,
 * and the trace ring is opened as the environment says. Completing the mounts again with the same
 * objects keeps the creator, while a differing object replaces it. The tests call doMountsComplete
 * directly to play such repeated mounts, and start() to build a new agent.
 */
#include <nlohmann/json.hpp>

#include "Ombrelyx/TraceRing.h"
#include "host/StatusReport.h"
#include "tests/Sflow/AgentFixture.h"

namespace Testing {
namespace {

using StartUp = AgentFixture;

TEST_F(StartUp, AFailedMountIsFatal) {
  // The sFlow configuration now stands at a path where the agent expects something else, so the
  // mount fails. The death test runs start() in a child process, which leaves this one without an
  // agent.
  models.entityManager->entityIs("lag/config", models.config);
  EXPECT_DEATH(start(), "status == Tolvo::mountSuccess\\(\\)");
}

TEST_F(StartUp, EachMountedObjectReachesItsOwnInput) {
  start();
  // Four of them are plain directories, which no type check would tell apart.
  const Sflow::Agent::AgentCreator::Inputs expected{
      .config = models.config,
      .counterConfig = models.counterConfig,
      .status = models.status,
      .ipStatus = models.ipStatus,
      .hwStatus = models.hwStatus,
      .hwConfig = models.hwConfig,
      .allIntfStatusDir = models.allIntfStatusDir,
      .allIntfStatusLocalDir = models.allIntfStatusLocalDir,
      .kniStatus = models.kniStatus,
      .ethIntfStatusDir = models.ethIntfStatusDir,
      .ethIntfConfigDir = models.ethIntfConfigDir,
      .ethPhyIntfConfigDir = models.ethPhyIntfConfigDir,
      .ethPhyIntfStatusDir = models.ethPhyIntfStatusDir,
      .ethLagIntfConfigDir = models.ethLagIntfConfigDir,
      .ethLagIntfStatusDir = models.ethLagIntfStatusDir,
      .bridgingConfig = models.bridgingConfig,
      .plenkBridgingStatus = models.plenkBridgingStatus,
      .topoConfig = models.topoConfig,
      .routingInfo = models.routingInfo,
      .routeStatus = models.routeStatus,
      .forwardingStatus = models.forwardingStatus,
      .bgpAttrInfoStatusDir = models.bgpAttrInfoStatusDir,
      .bgpExportStatusDir = models.bgpExportStatusDir,
      .bgpExportStatus6Dir = models.bgpExportStatus6Dir,
      .routingHwStatus = models.routingHwStatus,
      .routingVrfInfoDir = models.routingVrfInfoDir,
      .routing6Info = models.routing6Info,
      .route6Status = models.route6Status,
      .forwarding6Status = models.forwarding6Status,
      .ip6Status = models.ip6Status,
      .tunnelConfig = models.tunnelConfig,
      .allVrfStatusLocal = models.allVrfStatusLocal,
      .runModeContainer = agent->entity().runModeContainer(),
      .vrMacStatus = models.vrMacStatus,
      .entityManager = models.entityManager,
      .arpPlenk = models.arpPlenk,
      .arpPlenkVrfIdMap = models.arpPlenkVrfIdMap,
      .lacpStatus = models.lacpStatus,
      .lacpCounters = models.lacpCounters,
  };
  EXPECT_TRUE(agent->creator().inputs() == expected);
  // The container comes from the agent itself rather than from the models, and the manager must
  // hold that same object.
  EXPECT_EQ(agent->manager().runModeContainer(), expected.runModeContainer);
}

TEST_F(StartUp, TheSameMountsKeepTheAgentAndOthersReplaceIt) {
  patch(R"({"vrfs": {"red": {"netns": "a", "bgp": {"as": 65000}}}})");
  start();
  const std::set<std::string> mounted = models.entityManager->mountedTables();
  const std::set<std::string> bgpTables = {"routing/bgp/bgpRouteInfoStatus/red",
                                           "routing6/bgp/bgpRouteInfoStatus/red"};
  EXPECT_THAT(mounted, testing::IsSupersetOf(bgpTables));
  // This reference keeps the first creator alive after its replacement, so its parent can still be
  // read and its end waits until the reference is dropped. It also keeps the address from being
  // reused, which makes the pointer comparison below conclusive.
  Vek::Ptr<const Vek::Entity> first(&agent->creator());
  EXPECT_EQ(first->parent(), agent->entity().root().get());
  agent->entity().doMountsComplete(Tolvo::mountSuccess(), models.entityManager);
  EXPECT_EQ(&agent->creator(), first.get());

  offer("Ethernet1");
  Vek::eventLoop().settle();
  EXPECT_EQ(agent->localStatus().swSamples(), 1U);
  // Another object at this path makes one input differ, which is enough for a new creator.
  const auto counters = models.entity<Lacp::LacpCounters>("lag/lacp/counters");
  agent->entity().doMountsComplete(Tolvo::mountSuccess(), models.entityManager);
  EXPECT_EQ(agent->creator().inputs().lacpCounters, counters);
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(agent->localStatus().swSamples(), 0U) << "a new agent counts from zero";

  // An old agent's going touches nothing that its successor publishes, whether it goes later or,
  // held by nobody else, at once.
  const auto sampled = [this] {
    // The first settling lets a new agent finish its start before the frame comes; the second lets
    // the frame be counted.
    Vek::eventLoop().settle();
    offer("Ethernet1");
    Vek::eventLoop().settle();
    return agent->localStatus().swSamples();
  };
  EXPECT_EQ(sampled(), 1U) << "the ports' frames reach the new agent";
  // The old creator's last reference here goes after its successor has taken over. If its end
  // unmounted the tables or cut off the ports' frames, the two checks below would fail.
  first = nullptr;
  EXPECT_EQ(models.entityManager->mountedTables(), mounted);
  EXPECT_EQ(sampled(), 2U);
  models.entity<Lacp::LacpStatus>("lag/lacp/status");
  agent->entity().doMountsComplete(Tolvo::mountSuccess(), models.entityManager);
  EXPECT_EQ(sampled(), 1U);
  collectorIs("9");
  const auto vrfs = [this](const Sflow::Status& status) {
    return Host::statusReport(status, *models.hwConfig)["status"]["vrfs"];
  };
  EXPECT_EQ(vrfs(published), vrfs(agent->localStatus()));
  EXPECT_EQ(vrfs(published)["default"]["collectors"]["127.0.0.1"], "127.0.0.1:9");
  EXPECT_EQ(models.entityManager->mountedTables(), mounted) << "as the new agent's tables stand";

  // A table that the new agent does not take over goes with the old one.
  models.entity<Vek::Dir>("routing/bgp/export/vrfStatus/ipv4");
  agent->entity().doMountsComplete(Tolvo::mountSuccess(), models.entityManager);
  // Only the IPv4 directory was exchanged, so the IPv4 table for red goes and its IPv6 counterpart
  // stays.
  std::set<std::string> left = mounted;
  left.erase("routing/bgp/bgpRouteInfoStatus/red");
  EXPECT_EQ(models.entityManager->mountedTables(), left);

  agent.reset();
  EXPECT_THAT(models.entityManager->mountedTables(),
              testing::Not(testing::Contains(testing::AnyOfArray(bgpTables))));
}

TEST_F(StartUp, TheEnvironmentDecidesAboutTheTraceRing) {
  start();
  EXPECT_FALSE(Ombrelyx::theTraceFile) << "disabled, by an empty value";

  unsetenv("OMBRELYX_DISABLE");
  unsetenv("OMBRELYXDIR");
  // Emplacing the agent first destroys the one before it, and the new one reads the environment
  // afresh. Without a directory given, the process ID is part of the file name; with one, it is
  // not.
  start();
  EXPECT_THAT(Ombrelyx::theTraceFile->path(),
              testing::EndsWith("/SflowAgent-" + std::to_string(getpid()) + ".zx"));

  setenv("OMBRELYXDIR", "/var/log", 1);
  start();
  EXPECT_EQ(Ombrelyx::theTraceFile->path(), "/var/log/SflowAgent.zx");
}

}  // namespace
}  // namespace Testing
