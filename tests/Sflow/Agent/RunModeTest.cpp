#include <gmock/gmock.h>

#include "Sflow/Agent/RedundancyStatusSm.h"

namespace Sflow {
namespace {

using CAgent::RedundancyStatusSm;
using Mode = Redundancy::RedundancyMode;
using Protocol = Redundancy::RedundancyProtocol;

TEST(RunMode, FollowsTheRedundancyStatus) {
  const auto status = Vek::make<Redundancy::RedundancyStatus>();
  const auto container = runModeContainerFactory();
  const auto withoutStatus = RedundancyStatusSm::RedundancyStatusSmIs({nullptr, container});
  EXPECT_EQ(container->runMode(), sflowStandby);

  status->modeIs(Mode::standby);
  const auto machine = RedundancyStatusSm::RedundancyStatusSmIs({status, container});
  EXPECT_EQ(container->runMode(), sflowActive) << "the mode counts only when stateful";

  const std::pair<std::function<void()>, SflowRunMode> steps[] = {
      {[&] { status->protocolIs(Protocol::stateful); }, sflowStandby},
      {[&] { status->modeIs(Mode::switchover); }, sflowStandby},
      {[&] { status->switchoverStageIs("Other", true); }, sflowStandby},
      {[&] { status->switchoverStageIs("CriticalServices", true); }, sflowActive},
      {[&] { status->switchoverStageIs("CriticalServices", false); }, sflowActive},
      {[&] { status->modeIs(Mode::starting); }, sflowActive},
      {[&] { status->modeIs(Mode::standby); }, sflowStandby},
      {[&] { status->modeIs(Mode{6}); }, sflowStandby},
      {[&] { status->modeIs(Mode::active); }, sflowActive},
  };
  for (const auto& step : steps) {
    step.first();
    EXPECT_EQ(container->runMode(), step.second) << "after change " << &step - steps;
  }
}

TEST(RunMode, IsMadeOnlyFromItsOwnNumbersAndNames) {
  EXPECT_EQ(toSflowRunMode(1), toSflowRunMode("sflowActive"));
  EXPECT_THROW(toSflowRunMode(2), Vek::RangeException);
  EXPECT_THROW(toSflowRunMode("active"), Vek::RangeException);
  EXPECT_EQ(testing::PrintToString(static_cast<SflowRunMode>(7)), "SflowRunMode(7)");
}

}  // namespace
}  // namespace Sflow
