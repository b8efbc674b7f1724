#include "Ombrelyx/TraceRing.h"
#include "tests/Sflow/AgentFixture.h"

namespace Testing {
namespace {

using StartUp = AgentFixture;

TEST_F(StartUp, AFailedMountIsFatal) {
  models.entityManager->entityIs("lag/config", models.config);
  EXPECT_DEATH(start(), "status == Tolvo::mountSuccess\\(\\)");
}

TEST_F(StartUp, TheSameMountsKeepTheAgentAndOthersReplaceIt) {
  start();
  Vek::Ptr<const Vek::Entity> first(&agent->creator());
  EXPECT_EQ(first->parent(), agent->entity().root().get());
  agent->entity().doMountsComplete(Tolvo::mountSuccess(), models.entityManager);
  EXPECT_EQ(&agent->creator(), first.get());

  const auto counters = models.entity<Lacp::LacpCounters>("lag/lacp/counters");
  agent->entity().doMountsComplete(Tolvo::mountSuccess(), models.entityManager);
  EXPECT_EQ(agent->creator().inputs().lacpCounters, counters);
  EXPECT_EQ(first->parent(), nullptr);
}

TEST_F(StartUp, TheEnvironmentDecidesAboutTheTraceRing) {
  start();
  EXPECT_FALSE(Ombrelyx::theTraceFile) << "disabled, by an empty value";

  unsetenv("OMBRELYX_DISABLE");
  unsetenv("OMBRELYXDIR");
  start();
  EXPECT_THAT(Ombrelyx::theTraceFile->path(),
              testing::EndsWith("/SflowAgent-" + std::to_string(getpid()) + ".zx"));

  setenv("OMBRELYXDIR", "/var/log", 1);
  start();
  EXPECT_EQ(Ombrelyx::theTraceFile->path(), "/var/log/SflowAgent.zx");
}

}  // namespace
}  // namespace Testing
