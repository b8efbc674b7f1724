/*
 * Checks how the redundancy status decides the run mode and how a change of that mode spreads. A
 * state machine turns the status into a mode and writes it to a container, which tells its
 * observers of each change within the setter call. The last test covers making the mode from
 * numbers and names, and printing it.
 */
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

  // The steps build on one another, so their order matters. In the switchover only the
  // CriticalServices stage makes the mode active. From there neither clearing that stage nor the
  // starting mode takes it back, but standby does.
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

TEST(RunMode, EachChangeReachesEveryObserverOnceAndInOrderWhateverOneOfThemDoes) {
  struct Watcher : Vek::Observer<RunModeContainer> {
    Watcher(const Vek::Ptr<RunModeContainer>& container, std::vector<std::string>& heard,
            std::string name)
        : Observer(container), heard(heard), name(std::move(name)) {}
    void onRunMode() override {
      heard.push_back(name);
      if (name == "failing") throw std::runtime_error("broken observer");
    }
    void onNotificationException(Vek::AttributeId attribute) override {
      heard.push_back(name + " failed on " + std::to_string(attribute.number));
    }
    std::vector<std::string>& heard;
    std::string name;
  };
  const auto container = runModeContainerFactory();
  std::vector<std::string> heard;
  const Watcher first(container, heard, "first");
  const Watcher failing(container, heard, "failing");
  const Watcher last(container, heard, "last");

  // The container already holds standby, so writing it again is no change and no observer hears of
  // it.
  container->runModeIs(sflowStandby);
  EXPECT_THAT(heard, testing::IsEmpty());
  testing::internal::CaptureStderr();
  container->runModeIs(sflowActive);
  testing::internal::GetCapturedStderr();
  // The failing watcher notes its name before it throws, so it appears twice. That "last" still
  // follows shows that the exception ends neither the round nor the setter, which keeps the new
  // mode.
  EXPECT_THAT(heard, testing::ElementsAre("first", "failing", "failing failed on 130", "last"));
  EXPECT_EQ(container->runMode(), sflowActive);
}

TEST(RunMode, IsMadeOnlyFromItsOwnNumbersAndNames) {
  EXPECT_EQ(toSflowRunMode(1), toSflowRunMode("sflowActive"));
  EXPECT_THROW(toSflowRunMode(2), Vek::RangeException);
  EXPECT_THROW(toSflowRunMode("active"), Vek::RangeException);
  EXPECT_EQ(testing::PrintToString(static_cast<SflowRunMode>(7)), "SflowRunMode(7)");
}

}  // namespace
}  // namespace Sflow
