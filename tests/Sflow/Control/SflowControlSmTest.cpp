/*
 * Runs the whole agent on a simulated system and checks what leaves it: samples and polls asked
 * for, datagrams, sockets, poller settings and messages to the fabric device. Tests apply JSON
 * patches, each on top of the earlier ones, then advance the simulated clock and look at the
 * collector or at the recorded calls and traces. Those that need real network namespaces skip
 * themselves where a private network cannot be entered.
 */
#include <cfenv>
#include <cmath>

#include "tests/Sflow/AgentFixture.h"
#include "tests/Support/Cable.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/Support/TraceCapture.h"

namespace Testing {
namespace {

using Pexon::IntfId;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using Call = SimulatedSystem::Call;

struct Control : AgentFixture {
  /// Who the next datagram came from; none when there was none.
  std::string sender(Collector& at) {
    // Discards what arrived earlier, so the answer concerns the coming second alone.
    at.takeRaw();
    system.advance(1);
    return at.takeRaw().empty() ? "none" : at.lastSender().stringValue();
  }

  // Matches the start of each text; the opening bracket in the callers' arguments keeps a longer
  // function name from counting.
  static long countCalls(const std::vector<std::string>& texts, std::string_view call) {
    return std::ranges::count_if(texts,
                                 [call](const auto& text) { return text.starts_with(call); });
  }

  std::vector<std::string> takeCookies() {
    std::vector<std::string> texts;
    for (const auto& [request, text] : std::exchange(system.fabricRequests, {})) {
      EXPECT_EQ(request, 128U);
      texts.push_back(text);
    }
    return texts;
  }
};

TEST_F(Control, SendingStartsStopsAndResumesOnANewExportLayer) {
  TraceCapture libraryCalls("SflowApi/3");
  start();
  EXPECT_THAT(reports(), are({1, 2}, {1, 2})) << "configured before the machine was made";
  const auto startUp = libraryCalls.take();
  EXPECT_EQ(countCalls(startUp, "sfl_agent_init("), 1) << "built once";
  EXPECT_EQ(countCalls(startUp, "sfl_agent_addPoller("), 2);
  EXPECT_EQ(system.count(Call::socket), 2U) << "one for each family, opened once";

  // Removing the collector ends the sending, which closes the sockets and withdraws the capture
  // requests, while the pollers' machines stay for the next export layer.
  collectorIs("null");
  EXPECT_THAT(reports(), are({}, {}));
  EXPECT_THAT(system.openDescriptors(), IsEmpty());
  EXPECT_TRUE(agent->creator().ethDevPamCollection()->intfPam().empty());
  EXPECT_EQ(agent->control()->allPollerSm().size(), 2U) << "pollers are only detached";

  collectorIs(std::to_string(collector.port()));
  EXPECT_EQ(countCalls(libraryCalls.take(), "sfl_agent_init("), 1);
  EXPECT_TRUE(published.sendingSflowDatagrams()) << "the old agent went before the new one came";
  offer("Ethernet1");
  system.advance(1);
  const auto datagrams = collector.take();
  ASSERT_THAT(datagrams, SizeIs(1));
  // The new layer numbers its datagrams from 1 again.
  EXPECT_EQ(datagrams[0].sequenceNumber, 1U);
  EXPECT_THAT(reports(), are({1, 2}, {1, 2}));
}

TEST_F(Control, SamplersAndPollersFollowTheSettingsAndThePorts) {
  struct Step {
    // Applied on top of the earlier rows, so the expected sets depend on their order. In the row
    // with ifIndex 7, Ethernet2 comes back with the index 1 that Ethernet1 had. In the last row it
    // is a LAG member, which leaves sampling but stays polled, giving {7} and {1, 7, 9}.
    const char* patch;
    IfIndexes sampled;
    IfIndexes polled;
  };
  const Step steps[] = {
      {R"({"sflow": {"samplingEnabled": false}})", {}, {1, 2}},
      {R"({"sflow": {"samplingEnabled": true, "pollingInterval": 0}})", {1, 2}, {}},
      {R"({"sflow": {"pollingInterval": 1, "disabledIntf": ["Ethernet1"]}})", {2}, {2}},
      {R"({"interfaces": {"Ethernet2": {"linkUp": false}}})", {}, {}},
      {R"({"sflow": {"disabledIntf": null}, "interfaces": {"Ethernet2": null}})", {1}, {1}},
      {R"({"interfaces": {"Ethernet1": {"ifIndex": 7}, "Ethernet2": {"ifIndex": 1}}})",
       {1, 7},
       {1, 7}},
      {R"({"interfaces": {"Port-Channel1": {"ifIndex": 9}, "Ethernet2": {"lag": "Port-Channel1"}}})",
       {7},
       {1, 7, 9}},
  };
  start();
  for (const Step& step : steps) {
    patch(step.patch);
    EXPECT_THAT(reports(), are(step.sampled, step.polled)) << step.patch;
    EXPECT_EQ(published.pollingEnabled(), !step.polled.empty()) << step.patch;
  }
}

TEST_F(Control, ThePollingIntervalIsWholeSecondsOrElseZero) {
  start();
  const auto& poller = agent->control()->allPollerSm(IntfId("Ethernet1"))->poller();
  // The fraction is cut off and the low 32 bits are kept: 2.9 gives 2, -1 gives 0xffffffff and
  // 0x1p32 + 5 gives 5. 0x1p63 no longer fits a signed 64-bit integer and becomes 0, as do
  // infinity and NaN.
  const std::pair<double, U32> cases[] = {{30, 30},         {2.9, 2},        {0.5, 0},
                                          {-1, 0xffffffff}, {0x1p32 + 5, 5}, {0x1p63, 0},
                                          {-1e300, 0},      {HUGE_VAL, 0},   {std::nan(""), 0}};
  for (const auto& [configured, seconds] : cases) {
    // The flag stays up until cleared, so each case must start with it down.
    std::feclearexcept(FE_INVALID);
    models.config->pollingIntervalIs(configured);
    EXPECT_EQ(poller->interval(), seconds) << configured;
    // What does not fit 64 bits is never converted, which the processor would flag as invalid; it
    // flags an ordered comparison with NaN as well.
    EXPECT_TRUE(std::isnan(configured) || !std::fetestexcept(FE_INVALID)) << configured;
  }

  models.config->pollingIntervalIs(5);
  // 20 seconds at an interval of 5 make 4 rounds for each of 2 ports, 8 counter samples in all.
  system.advance(20);
  EXPECT_THAT(collector.takeCounterSamples(), SizeIs(2 * 4));
}

TEST_F(Control, TheTickWaitsForActiveModeAndThenNeverStops) {
  redundancyModeIs("standby");
  start();
  // In standby the export layer exists but is not ticked, so five seconds pass without a count.
  system.advance(5);
  EXPECT_EQ(agent->control()->apiAgent()->numTicks(), 0U);

  redundancyModeIs("active");
  system.advance(2.5);
  redundancyModeIs("standby");
  EXPECT_THAT(reports(), are({}, {1, 2}));
  EXPECT_EQ(agent->control()->apiAgent()->numTicks(), 3U);
}

TEST_F(Control, RequestsLeftByAnEarlierMachineAreWithdrawn) {
  start();
  // Disabled in standby, the agent leaves the run lists, and so the requests, as they are.
  redundancyModeIs("standby");
  patchSflow(R"("enabled": false)");
  EXPECT_THAT(system.openDescriptors(), IsEmpty());
  // Nothing acts on this while the agent is disabled, so the request for Ethernet2 is still there
  // when the next machine starts, and that machine has to withdraw it.
  patchSflow(R"("disabledIntf": ["Ethernet2"])");
  redundancyModeIs("active");
  patchSflow(R"("enabled": true)");
  EXPECT_FALSE(agent->creator().pamDesiredIntfDir()->intfDesired(IntfId("Ethernet2")));
  EXPECT_THAT(reports(), are({1}, {1}));
}

TEST_F(Control, SocketsAreBoundAnewWhenTheSourceAddressOrInterfaceChanges) {
  patch(R"({"interfaces": {"Loopback0": {"ipv4": "127.0.0.5/32"}}})");
  patchDefaultVrf(R"("switchIpAddr": "127.0.0.5")");
  start();
  EXPECT_EQ(sender(collector), "127.0.0.1") << "unbound without a source interface";

  patchDefaultVrf(R"("srcIntfName": "Loopback0")");
  EXPECT_EQ(sender(collector), "127.0.0.5") << "the same address, but now bound";
  patch(R"({"interfaces": {"Loopback0": {"ipv4": "127.0.0.6/32"}}})");
  EXPECT_EQ(sender(collector), "127.0.0.6");
  // The switch address takes over the interface's value, so again the address stays and the
  // binding alone must go.
  patchDefaultVrf(R"("switchIpAddr": "127.0.0.6", "srcIntfName": null)");
  EXPECT_EQ(sender(collector), "127.0.0.1");
}

TEST_F(Control, AVrfSendsFromWhicheverNamespaceItHasAtTheMoment) {
  if (const auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
  // The loopback device of a new namespace is down, and ::1 cannot be reached until it is up.
  shell("for n in red blue; do ip netns add $n && ip -n $n link set lo up; done");
  Collector inRed("::1", "red");
  patch(R"({"interfaces": {"Loopback0": {"ipv6": ["::1/128"]}},
            "sflow": {"vrfs": {"default": null, "v": {"srcIntfName": "Loopback0",
                      "collectors": {"::1": )" +
        std::to_string(inRed.port()) + "}}}}}");
  start();
  EXPECT_TRUE(published.sendSflowDatagrams()) << "IPv6 decides to send before the VRF exists";

  const std::pair<const char*, bool> steps[] = {{R"({"netns": "red"})", true},
                                                {R"({"netns": "blue"})", false},
                                                {R"({"netns": "red"})", true},
                                                {"null", false}};
  for (const auto& [vrf, arrives] : steps) {
    // The text becomes the value of "v"; null removes the VRF. A datagram sent in "blue" cannot
    // reach the collector, whose socket is in "red".
    patch(std::string(R"({"vrfs": {"v": )") + vrf + "}}");
    EXPECT_EQ(sender(inRed), arrives ? "::1" : "none") << vrf;
  }
  EXPECT_FALSE(published.sendingSflowDatagrams());
}

TEST_F(Control, TheWalkAnnouncesOnePortAPassAndResumesAtItsBookmark) {
  system.fabricPresent = true;
  patch(R"({"interfaces": {"Port-Channel1": {"ifIndex": 9}}})");
  start();
  // Set on the model directly, so that the next line gives the walk a single pass of the loop,
  // enough for one port.
  models.hwStatus->hardwareOutputInterfaceIs(true);
  Vek::eventLoop().runOnce(0);
  EXPECT_THAT(takeCookies(), ElementsAre("sflow_cookie Ethernet1 1"));

  const auto switchOffAndOn = [&] {
    // Switched off in mid-walk, the remaining ports are not announced, but the walk's place is
    // kept.
    models.hwStatus->hardwareOutputInterfaceIs(false);
    Vek::eventLoop().settle();
    EXPECT_THAT(takeCookies(), IsEmpty());
    patch(R"({"hardware": {"hardwareOutputInterface": true}})");
  };
  switchOffAndOn();
  EXPECT_THAT(takeCookies(),
              ElementsAre("sflow_cookie Ethernet2 2", "sflow_cookie Port-Channel1 9"));
  // The bookmark rests on the last port, so a finished walk that is switched on again repeats that
  // one and no earlier port.
  switchOffAndOn();
  EXPECT_THAT(takeCookies(), ElementsAre("sflow_cookie Port-Channel1 9"));

  patch(R"({"interfaces": {"Ethernet3": {"ifIndex": 3}}})");
  EXPECT_THAT(takeCookies(), ElementsAre("sflow_cookie Ethernet3 3"));
}

TEST_F(Control, AtStartTheWalkAloneAnnouncesEachPort) {
  system.fabricPresent = true;
  // The setting is on before the start, so the arrival of a port and the walk could both announce
  // it; one message a port is expected.
  patch(R"({"hardware": {"hardwareOutputInterface": true},
            "interfaces": {"Port-Channel1": {"ifIndex": 9}}})");
  start();
  EXPECT_THAT(takeCookies(), ElementsAre("sflow_cookie Ethernet1 1", "sflow_cookie Ethernet2 2",
                                         "sflow_cookie Port-Channel1 9"));
}

TEST_F(Control, APortIsMappedEvenWhenTheFabricFails) {
  patch(R"({"hardware": {"hardwareOutputInterface": true}})");
  TraceCapture traces("SflowSm/0");
  start();
  EXPECT_THAT(traces.take(), Contains("SflowSmManager: open of /dev/fabric failed"));
  // The index is entered in the cache whether or not the fabric could be told.
  EXPECT_EQ(agent->control()->smCommonData()->intfIdCache(2), IntfId("Ethernet2"));

  system.fabricPresent = true;
  // Now the device opens and the request on it fails, which is reported with the request's text.
  system.fail(Call::ioctl, EINVAL);
  patch(R"({"interfaces": {"Ethernet3": {"ifIndex": 3}}})");
  EXPECT_THAT(traces.take(), Contains("SflowSmManager: sflow_cookie Ethernet3 3: failed"));
}

/// Ethernet1 is the device "far" in the namespace "red"; a cable feeds it from "near".
struct ControlOnADevice : Control {
  void SetUp() override {
    if (const auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    layVethPair();
    // A socket stays in the network namespace it was made in, so the collector is made again
    // inside the private network. Its port may differ, and the setting is renewed to match.
    collector = Collector();
    collectorIs(std::to_string(collector.port()));
    patch(R"({"interfaces": {"Ethernet1": {"device": "far", "netns": "red"}}})");
  }

  std::vector<FlowSample> samplesOf(const Frame& frame) {
    Cable("near").send(frame);
    system.advance(1);
    return collector.takeFlowSamples();
  }
};

TEST_F(ControlOnADevice, FramesInANamedNamespaceArriveAsSamplesWithTheirTags) {
  start();
  // The four tag bytes must come back in the sampled header, which is compared with the whole
  // frame.
  const Frame frame = patternFrame(100, {0x81, 0x00, 0xa0, 0x0a});
  const auto samples = samplesOf(frame);
  ASSERT_THAT(samples, SizeIs(1));
  EXPECT_EQ(samples[0].input, 1U);
  EXPECT_EQ(samples[0].header->bytes, frame);
}

TEST_F(ControlOnADevice, AFailedMoveIsReportedAndTriedAgainAtTheNextEvent) {
  const TemporaryDirectory ringDirectory;
  unsetenv("OMBRELYX_DISABLE");
  setenv("OMBRELYXDIR", ringDirectory.path().c_str(), 1);
  TraceCapture traces("SflowSm/1");
  // Set before the start, so the first attempt to enter "red" fails with EPERM, the errno 1 of the
  // report.
  system.fail(Call::setns, EPERM);
  start();
  const std::string report =
      "Caught ErrnoException while setting namespace in Pam, intf: Ethernet1, errno: 1 (Operation not permitted)";
  EXPECT_THAT(traces.take(), Contains(report));
  EXPECT_THAT(ringDirectory.read("SflowAgent.zx"), HasSubstr(report));

  // The call works again, but no event has come since, so frames on the device still give no
  // samples.
  system.mend(Call::setns);
  EXPECT_THAT(samplesOf(patternFrame(64)), IsEmpty());
  // A new status object with the same namespace name: placing it is an event, and that is enough
  // for another attempt.
  const auto sameName = Vek::make<Interface::IntfStatusLocal>(IntfId("Ethernet1"));
  sameName->netNsNameIs("red");
  models.allIntfStatusLocalDir->intfStatusLocalIs(sameName->intfId(), sameName);
  EXPECT_THAT(samplesOf(patternFrame(64)), SizeIs(1));
}

}  // namespace
}  // namespace Testing
