// Drives the whole agent through thousands of random changes and holds it to the oracle.
// --gtest_random_seed=N takes another road.

#include <deque>

#include <gmock/gmock.h>

#include "host/StatusReport.h"
#include "tests/Sflow/Agent/Changes.h"
#include "tests/Sflow/Agent/Oracle.h"
#include "tests/Support/Frame.h"
#include "tests/Support/RandomPatches.h"
#include "tests/Support/RunningAgent.h"

namespace Testing {
namespace {

using testing::ContainerEq;
using testing::IsEmpty;

/// Fails the test when anything is written to `stderr`, the only place where the framework reports
/// a handler that threw. The text is not held back, so a failed assertion is still seen.
class QuietStderr {
 public:
  QuietStderr() : real_(std::exchange(stderr, fopencookie(nullptr, "w", {.write = fail}))) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
  ~QuietStderr() { std::fclose(std::exchange(stderr, real_)); }

 private:
  static ssize_t fail(void* /*cookie*/, const char* text, size_t size) {
    ADD_FAILURE() << std::string_view(text, size);
    return static_cast<ssize_t>(size);
  }

  FILE* real_;
};

class RandomChanges : public testing::Test {
 protected:
  RandomChanges() {
    setenv("OMBRELYX_DISABLE", "", 1);
    network.fabricPresent = true;
    for (const char* host : Changes::hostNames) network.hosts[host] = Changes::hostAddresses[0];
    theSwitch.patch(Changes::firstState);
    agent.emplace(theSwitch);
  }

  /// A few changes, now and then among failing system calls, and then time for the agent to settle.
  /// They take less time than a socket's retries, after which the agent gives up on purpose.
  void playRound() {
    constexpr Vek::Seconds pauses[] = {0, 0, 0.5, 1, retryInterval};
    const bool stormy = dice.oneIn(8);
    if (stormy) {
      note("system calls fail");
      network.disturb([this] { return dice.oneIn(4); });
    }
    bool namesAreStale = stormy;
    for (size_t count = 1 + dice.below(6); count > 0; --count, ++changes) {
      namesAreStale |= change();
      if (dice.oneIn(4)) offerFrames();
      takeSent();
      if (dice.oneIn(2)) pass(*dice.pick(pauses));
    }
    network.calm();
    // No longer than need be: a retry or a new resolution may make up for a missed reaction.
    pass(namesAreStale ? resolutionInterval + 1 : 1);
  }

  /// Returns whether the agent will learn of the change only when it next resolves its collectors.
  bool change() {
    if (dice.oneIn(50)) {
      const std::string host = *dice.pick(Changes::hostNames);
      network.hosts[host] = *dice.pick(Changes::hostAddresses);
      note(host + " is " + network.hosts[host]);
      return true;
    }
    if (dice.oneIn(100)) {
      removeAgent();
      agent.emplace(theSwitch);
    } else if (isStandby() && dice.oneIn(5)) {
      playPeer();
    } else {
      // Enabled in standby, the agent runs on what its earlier machines left: make that common.
      const Json toggle = {{"sflow", {{"enabled", !state.sflow.enabled}}}};
      Json patch = isStandby() && dice.oneIn(5) ? toggle : patches.next();
      while (!accepts(theSwitch, patch)) patch = patches.next();
      note(patch.dump());
    }
    return false;
  }

  bool isStandby() const {
    return state.redundancy.stateful &&
           state.redundancy.mode == Redundancy::RedundancyMode::standby;
  }

  /// The published status belongs to the active supervisor.
  void playPeer() {
    const bool sends = dice.oneIn(2);
    note(sends ? "the peer sends" : "the peer is silent");
    models.status->sendSflowDatagramsIs(sends);
    models.status->sendingSflowDatagramsIs(sends);
  }

  /// To every port, whether or not the hardware would sample it.
  void offerFrames() {
    for (const char* to : Oracle::destinations) {
      const char* from = Pexon::IpAddr::parse(to) ? "198.51.100.1" : "2001:db8:ee::1";
      const Bytes frame = Frame{.dst = state.routerMac}.ip(from, to).sampled();
      for (const auto& [intf, port] : state.interfaces) {
        if (const auto inlet = theSwitch.hardware().inlet(intf)) inlet->source->offer(frame);
      }
    }
  }

  std::vector<FakeNetwork::Sent> pass(Vek::Seconds duration) {
    note(testing::PrintToString(duration) + " s pass");
    network.advance(duration);
    return takeSent();
  }

  /// Everything that is sent comes through here, before the state changes again.
  std::vector<FakeNetwork::Sent> takeSent() {
    std::vector<FakeNetwork::Sent> sent = network.takeSent();
    for (const auto& [way, bytes] : sent) {
      const std::string& vrf = Changes::vrfOfPort.at(way.port);
      EXPECT_EQ(way.netns, Oracle::namespaceOf(state, vrf)) << "sent for " << vrf;
    }
    return sent;
  }

  void checkSettled() {
    const Json published = Host::statusReport(*models.status, *models.hwConfig);
    const Oracle oracle(state, network.hosts, published);
    EXPECT_EQ(Json::diff(published, oracle.report()).dump(), "[]") << "published " << published;
    EXPECT_EQ(network.openDescriptors().size(), oracle.openSockets());
    EXPECT_EQ(mountedBgpTables(), oracle.mountedBgpTables());

    offerFrames();
    const Traffic traffic = trafficOf(pass(Oracle::window));
    EXPECT_THAT(traffic, ContainerEq(oracle.traffic()));
    if (!traffic.empty()) ++checksWithTraffic;
  }

  std::set<std::string> mountedBgpTables() const {
    std::set<std::string> paths = models.entityManager->mountedTables();
    std::erase_if(paths, [](const std::string& path) { return path.find("/bgp/") == path.npos; });
    return paths;
  }

  /// Memory that is left is for the leak sanitizer to find.
  void removeAgent() {
    note("the agent is removed");
    agent.reset();
    EXPECT_THAT(network.openDescriptors(), IsEmpty());
    EXPECT_THAT(mountedBgpTables(), IsEmpty());
    EXPECT_EQ(Vek::eventLoop().nextWakeUp(), Vek::never);
  }

  void note(std::string event) {
    constexpr size_t kept = 40;
    lastEvents.push_back(std::move(event));
    if (lastEvents.size() > kept) lastEvents.pop_front();
  }

  void TearDown() override {
    if (!HasFailure()) return;
    std::cout << "After " << changes << " changes. The last events:\n";
    for (const std::string& event : lastEvents) std::cout << "  " << event << '\n';
  }

  static constexpr Vek::Seconds retryInterval = 10;
  static constexpr Vek::Seconds resolutionInterval = 300;

  QuietStderr quietStderr;
  Dice dice{static_cast<U32>(GTEST_FLAG_GET(random_seed))};
  RandomPatches patches{dice, Changes::places};
  FakeNetwork network;
  Host::Switch theSwitch{Host::netnsFolder, [this](const std::string& line) { note(line); }};
  const Host::State& state = theSwitch.state();
  const Host::Models& models = theSwitch.models();
  std::optional<RunningAgent> agent;

  std::deque<std::string> lastEvents;
  size_t changes = 0;
  size_t checksWithTraffic = 0;
};

TEST_F(RandomChanges, TheAgentDoesWhatTheStateCallsFor) {
  while (changes < 6000) {
    playRound();
    if (Oracle::isActive(state)) checkSettled();
    if (HasFailure()) return;
  }
  removeAgent();
  EXPECT_GT(checksWithTraffic, 100U) << "the changes leave the agent idle too often";
}

}  // namespace
}  // namespace Testing
