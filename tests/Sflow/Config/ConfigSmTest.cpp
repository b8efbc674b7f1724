/*
 * Covers the configuration machine as a whole: the settings it passes to the hardware, the status
 * it publishes, what its removal leaves behind, and the timing of name resolution. The fixture is
 * itself a ConfiguredSwitch, so tests write inputs and read outputs as plain members. Inputs set
 * before start() exercise the machine's first pass, and those set later its change handlers.
 */
#include "tests/Sflow/Config/ConfiguredSwitch.h"
#include "tests/Support/FailingAllocations.h"

namespace Sflow {
namespace {

using testing::ElementsAre;

struct Configuration : testing::Test, ConfiguredSwitch {
  std::array<bool, 3> flags() const {
    return {status->outputInterface(), status->switchExtension(), status->routerExtension()};
  }

  /// The whole seconds until the resolver is next asked.
  int secondsToNextResolution() {
    int seconds = 0;
    // The bound ends the loop if the resolver is not asked again; it lies well above the longest
    // interval, 300 seconds. One firing may look up several names, so any change of the count ends
    // the wait.
    for (const int before = system.resolutions; system.resolutions == before && seconds < 1000;) {
      system.advance(1);
      ++seconds;
    }
    return seconds;
  }
};

TEST_F(Configuration, SamplingSettingsReachTheHardwareUnchecked) {
  config->sampleRateIs(16384);
  start();
  EXPECT_EQ(hwConfig->sampleRate(), 16384U);
  EXPECT_TRUE(hwConfig->enabled());

  config->sampleRateIs(0);
  config->samplingEnabledIs(false);
  EXPECT_EQ(hwConfig->sampleRate(), 0U);
  EXPECT_FALSE(hwConfig->enabled());
}

TEST_F(Configuration, ExtensionsAreOnOnlyWithOutputInterfaces) {
  config->switchExtensionIs(true);
  config->routerExtensionIs(true);
  // A value left in the status from before, which the first pass must clear while output
  // interfaces are off.
  status->routerExtensionIs(true);
  start();
  EXPECT_THAT(flags(), ElementsAre(false, false, false));
  config->outputInterfaceIs(true);
  EXPECT_THAT(flags(), ElementsAre(true, true, true));
  config->switchExtensionIs(false);
  EXPECT_THAT(flags(), ElementsAre(true, false, true));
  config->routerExtensionIs(false);
  EXPECT_THAT(flags(), ElementsAre(true, false, false));
}

TEST_F(Configuration, AMachineLeavesItsOutputsAndItsSuccessorRemovesTheStaleOnes) {
  const Pexon::IntfId kept("Ethernet1");
  const Pexon::IntfId gone("Ethernet2");
  addPort(kept);
  addPort(gone);
  system.hosts["silent"] = "192.0.2.3";
  const auto red = configureVrf("red", {"192.0.2.1", "2001:db8::2", "silent"});
  configureVrf("blue");
  start();
  const auto redStatus = status->sflowVrfStatus("red");

  // With no machine, the removals below go unanswered, and the old outputs stay until a successor
  // compares them with the settings.
  machine = nullptr;
  ports->intfStatusDel(gone);
  config->sflowVrfConfigDel("blue");
  red->collectorHostAndPortDel("192.0.2.1");
  red->collectorHostAndPortDel("2001:db8::2");
  system.hosts.clear();
  EXPECT_EQ(runs(gone), "sampled+polled");
  EXPECT_EQ(collectors("red").size(), 3U);

  start();
  EXPECT_EQ(runs(kept), "sampled+polled");
  EXPECT_EQ(runs(gone), "");
  EXPECT_FALSE(status->sflowVrfStatus("blue"));
  EXPECT_EQ(status->sflowVrfStatus("red"), redStatus);
  EXPECT_THAT(collectors("red"), ElementsAre("192.0.2.3:6343"));
}

TEST_F(Configuration, APortWhoseMachineCouldNotBeMadeForWantOfMemoryMayGo) {
  const Pexon::IntfId intf("Ethernet1");
  addPort(intf);
  start();
  // Made while memory can still be had, so that the handler's own allocations are the ones that
  // fail.
  const auto replacement =
      upIntf<Interface::EthIntfStatus>(intf, Interface::ForwardingModel::bridged);
  // The handler's failure is held and said, as any handler's is.
  Testing::allocationRuleIs([](size_t) { return true; });
  ports->intfStatusIs(intf, replacement);
  Testing::allocationRuleIs(nullptr);
  // The port now has no machine, and its removal must still clear the run lists.
  ports->intfStatusDel(intf);
  EXPECT_EQ(runs(intf), "");
}

TEST_F(Configuration, AVrfsEntryAndMachineComeAndGoWithItsSettings) {
  start();
  const auto red = configureVrf("red", {"192.0.2.1"});
  EXPECT_THAT(collectors("red"), ElementsAre("192.0.2.1:6343"));

  config->sflowVrfConfigDel("red");
  // The test still holds the removed settings. A write to them must not lead to a lookup, so the
  // count stays at the one made on configuring.
  red->collectorHostAndPortIs("192.0.2.2", {"192.0.2.2", sflowPort});
  system.advance(ConfigSm::resIntMax);
  EXPECT_FALSE(status->sflowVrfStatus("red"));
  EXPECT_EQ(system.resolutions, 1);
}

TEST_F(Configuration, WithoutVrfsTheClockStillFiresEvery10Seconds) {
  start();
  for (int firing = 0; firing < 3; ++firing) {
    EXPECT_EQ(Vek::eventLoop().nextWakeUp(), system.now() + ConfigSm::resIntMin);
    system.advance(ConfigSm::resIntMin);
  }
}

TEST_F(Configuration, CollectorsAreResolvedEvery10SecondsUntilOneHasAnAddressThenEvery300) {
  configureVrf("blue", {"collector"});
  configureVrf("red", {"unknown"});
  start();
  EXPECT_EQ(system.resolutions, 4) << "by each VRF's machine, then by the first firing";
  EXPECT_EQ(secondsToNextResolution(), 10);
  EXPECT_EQ(secondsToNextResolution(), 10);

  // Noticed at the next firing, still 10 seconds off, which then chooses the 300-second interval.
  system.hosts["collector"] = "2001:db8::1";
  EXPECT_EQ(secondsToNextResolution(), 10);
  EXPECT_EQ(secondsToNextResolution(), 300);

  // The firing already set for 300 seconds is kept; when it finds no address left, it goes back to
  // 10.
  config->sflowVrfConfigDel("blue");
  EXPECT_EQ(secondsToNextResolution(), 300);
  EXPECT_EQ(secondsToNextResolution(), 10);

  machine = nullptr;
  EXPECT_EQ(Vek::eventLoop().nextWakeUp(), Vek::never);
}

}  // namespace
}  // namespace Sflow
