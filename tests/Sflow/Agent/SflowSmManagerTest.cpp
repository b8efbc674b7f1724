/*
 * Runs the whole agent on simulated time and checks what is published as the configuration, the
 * redundancy mode and the counter requests change. The tests patch the switch's state, then look
 * at the published status, the agent's local status or what the collector received. In active mode
 * the agent writes the published status; in standby it leaves it alone and listens to what the
 * peer puts there. The last test builds managers directly, each lacking one input.
 */
#include <nlohmann/json.hpp>

#include "host/StatusReport.h"
#include "tests/Sflow/AgentFixture.h"
#include "tests/Support/TraceCapture.h"

namespace Testing {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using Request = SimulatedSystem::FabricRequest;

struct Manager : AgentFixture {
  /// The published flags that are set, the VRFs' among them.
  std::set<std::string> flags() const {
    std::set<std::string> set;
    const auto values = report()["status"].flatten();
    for (const auto& [place, value] : values.items()) {
      // Flattened keys are JSON pointers such as /vrfs/default/sendSflowDatagrams, so the leading
      // slash is dropped. Only a boolean true matches; a number 1 does not.
      if (value == true) set.insert(place.substr(1));
    }
    return set;
  }
  nlohmann::ordered_json report() const { return Host::statusReport(published, *models.hwConfig); }

  U64 samplesPublishedOnRequest(Vek::Seconds time) {
    // The count is read without running the event loop, so the request has to be answered within
    // the setter.
    models.counterConfig->counterUpdateRequestTimeIs(time);
    return published.swSamples();
  }

  const std::set<std::string> running = {"active",
                                         "pollingEnabled",
                                         "sendSflowDatagrams",
                                         "sendingSflowDatagrams",
                                         "vrfs/default/sendSflowDatagrams",
                                         "vrfs/default/sendingSflowDatagrams"};
};

TEST_F(Manager, AColdStartPublishesEverythingAtOnce) {
  start();
  EXPECT_EQ(flags(), running);
  EXPECT_EQ(published.runIntfForPolling().size(), 2U);
  const auto& vrf = *published.sflowVrfStatus(L3::defaultVrf);
  EXPECT_EQ(vrf.srcIpAddr(), Pexon::IpAddr("192.0.2.1"));
  EXPECT_EQ(vrf.collectorIpAndPort("127.0.0.1"), collector.ipAndPort());

  agent.reset();
  EXPECT_TRUE(published.sflowVrfStatus().empty());
}

TEST_F(Manager, DisablingLeavesAnIdleStatusWithTheLastCountersAndClearsActiveLast) {
  struct ActiveWatcher : Vek::Observer<const Sflow::Status> {
    using Observer::Observer;
    void onActive() override { action(); }
    std::function<void()> action;
  };
  start();
  offer("Ethernet1");
  ActiveWatcher watcher(models.status);
  std::string whenActiveChanged;
  // Keeps the report as it stands when active changes. Anything published after that would make it
  // differ from the final report compared below.
  watcher.action = [&] { whenActiveChanged = report().dump(); };

  patchSflow(R"("enabled": false)");
  EXPECT_EQ(whenActiveChanged, report().dump());
  EXPECT_THAT(flags(), IsEmpty());
  // No counter request was made: disabling itself publishes the one frame counted so far.
  EXPECT_EQ(published.swSamples(), 1U);
  EXPECT_TRUE(published.runIntfForPolling().empty());
  EXPECT_EQ(report()["hwConfig"].dump(), R"({"enabled":false,"sampleRate":1,"runIntf":[]})");

  patchSflow(R"("enabled": true)");
  EXPECT_EQ(flags(), running);
  EXPECT_THAT(reports(), are({1, 2}, {1, 2}));
}

TEST_F(Manager, StandbyPublishesNothingAndASwitchoverCatchesUp) {
  // This VRF has to be published before standby begins, so that the switchover has something to
  // remove.
  patchSflow(R"("vrfs": {"gone": {}})");
  start();
  redundancyModeIs("standby");
  const auto before = report()["status"];
  patchSflow(R"("outputInterface": true, "disabledIntf": ["Ethernet2"],
                "vrfs": {"gone": null, "new": {},
                         "default": {"collectors": {"127.0.0.2": 9, "::1": 9}}})");
  EXPECT_EQ(report()["status"], before);

  published.sendSflowDatagramsIs(false);
  EXPECT_FALSE(agent->localStatus().sendSflowDatagrams()) << "the peer's word counts in standby";

  redundancyModeIs("active");
  auto local = Host::statusReport(agent->localStatus(), *models.hwConfig);
  local["status"]["active"] = true;
  EXPECT_EQ(report(), local);
  EXPECT_TRUE(published.outputInterface());
  EXPECT_THAT(reports(), are({1}, {1}));
}

TEST_F(Manager, WhatWasDisabledInStandbyIsNotRevivedLater) {
  start();
  redundancyModeIs("standby");
  patchSflow(R"("enabled": false)");
  EXPECT_EQ(flags(), running);

  patchSflow(R"("enabled": true)");
  EXPECT_THAT(system.openDescriptors(), IsEmpty()) << "no machine has decided to send";
  patchSflow(R"("enabled": false)");
  // sFlow is off again by now, so the switchover has to clear the flags left from the first active
  // run.
  redundancyModeIs("active");
  EXPECT_THAT(flags(), IsEmpty());
}

// The port has to be absent when sFlow is enabled and return only afterwards, so that its poller
// must come from the change made in standby.
TEST_F(Manager, APortThatComesBackInStandbyIsPolledAfterTheSwitchover) {
  start();
  patchSflow(R"("enabled": false)");
  patch(R"({"interfaces": {"Ethernet2": null}})");
  redundancyModeIs("standby");
  patchSflow(R"("enabled": true)");
  // The peer sends, so the switchover does not rebuild the pollers.
  published.sendSflowDatagramsIs(true);
  patch(R"({"interfaces": {"Ethernet2": {"ifIndex": 2}}})");
  redundancyModeIs("active");
  EXPECT_THAT(reports(), are({1, 2}, {1, 2}));
}

TEST_F(Manager, CountersArePublishedOnALaterRequestInActiveMode) {
  start();
  offer("Ethernet1");
  EXPECT_EQ(published.swSamples(), 0U);
  EXPECT_EQ(samplesPublishedOnRequest(10), 1U);

  // This second frame stays unpublished until the last request: time 9 is earlier than 10, and 11
  // falls in standby.
  offer("Ethernet1");
  TraceCapture traces("SflowAgent/0");
  EXPECT_EQ(samplesPublishedOnRequest(9), 1U);
  EXPECT_THAT(traces.take(), ElementsAre("handleCounterUpdateRequest: status >= config"));

  redundancyModeIs("standby");
  EXPECT_EQ(samplesPublishedOnRequest(11), 1U);
  redundancyModeIs("active");
  EXPECT_EQ(published.swSamples(), 1U) << "a request made in standby is not answered later";
  // Any ordered comparison with NaN is false, so the check for an old request does not hold and
  // the count of both frames is published.
  EXPECT_EQ(samplesPublishedOnRequest(std::nan("")), 2U);
}

TEST_F(Manager, ClearingRestartsTheCountersAndTheDatagramNumbers) {
  start();
  // Two rounds move the counters and datagram numbers on and empty the collector, so the 1s
  // expected below can only come from the clearing.
  reports();
  reports();
  models.counterConfig->countersClearedIs(1);
  offer("Ethernet1");
  system.advance(1);
  EXPECT_EQ(collector.take().at(0).sequenceNumber, 1U);
  EXPECT_EQ(samplesPublishedOnRequest(1), 1U);
  EXPECT_EQ(published.datagrams(), 1U);
}

TEST_F(Manager, TheDscpSettingGoesToAFabricThatSupportsIt) {
  system.fabricPresent = true;
  start();
  patchSflow(R"("rewriteDscp": true)");
  EXPECT_THAT(system.fabricRequests, IsEmpty());

  TraceCapture traces("SflowAgent/0");
  patch(R"({"hardware": {"sflowDscpRewriteSupported": true}})");
  EXPECT_THAT(traces.take(), Contains("SflowSmManager: sflow_dscp_rewrite 1: succeeded"));
  EXPECT_TRUE(agent->control()->smCommonData()->sflowDscpRewriteSupported());
  patchSflow(R"("rewriteDscp": false)");
  patchSflow(R"("enabled": false, "rewriteDscp": true)");
  EXPECT_THAT(system.fabricRequests, ElementsAre(Request{64, "sflow_dscp_rewrite 1"},
                                                 Request{64, "sflow_dscp_rewrite 0"}));
}

TEST_F(Manager, AHandlerWhoseInputIsMissingDoesNothing) {
  using Sflow::Agent::SflowSmManager;
  using Inputs = SflowSmManager::Inputs;
  const std::function<void(Inputs&)> omissions[] = {
      [](Inputs& inputs) { inputs.config = nullptr; },
      [](Inputs& inputs) { inputs.counterConfig = nullptr; },
      [](Inputs& inputs) { inputs.status = nullptr; },
      [](Inputs& inputs) { inputs.hwConfig = nullptr; },
      [](Inputs& inputs) { inputs.localStatus = nullptr; },
      [](Inputs& inputs) { inputs.routingHwStatus = nullptr; },
      [](Inputs& inputs) { inputs.runModeContainer = nullptr; },
  };
  start();
  const Inputs complete = agent->manager().inputs();
  agent.reset();
  U64 request = 0;
  for (const auto& omit : omissions) {
    Inputs inputs = complete;
    omit(inputs);
    const auto manager = SflowSmManager::SflowSmManagerIs(inputs);
    for (const bool on : {false, true}) {
      models.config->enabledIs(on);
      models.config->rewriteDscpIs(on);
      models.routingHwStatus->sflowFrameTruncatedIs(on);
      // The number grows across all rounds, 1 and 2 for the first omission, 3 and 4 for the next,
      // so each write is a change and each request is later than the one before.
      models.counterConfig->countersClearedIs(++request);
      models.counterConfig->counterUpdateRequestTimeIs(static_cast<double>(request));
      published.sendSflowDatagramsIs(on);
      complete.localStatus->outputInterfaceIs(on);
    }
    // The control machine needs these four inputs and is made even when one of the other three is
    // missing. sFlow is enabled at this point, as the inner loop ends with true.
    const bool canRun = inputs.config && inputs.status && inputs.hwConfig && inputs.localStatus;
    EXPECT_EQ(static_cast<bool>(manager->sflowControlSm()), canRun) << &omit - omissions;
  }
}

}  // namespace
}  // namespace Testing
