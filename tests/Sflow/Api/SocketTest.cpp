/*
 * Checks how the agent opens, binds, retries and closes the pair of sockets that a VRF sends from.
 * The simulated system makes single calls fail and moves the clock, so retries that take minutes
 * run at once. The results are read from the open descriptors, the counts of calls, the VRF's
 * sending flag and bind errors, and the traces, which are captured from before start(). The
 * Retries tests run the same checks for three different failing calls.
 */
#include "tests/Sflow/Api/Fixture.h"

namespace Sflow::Api {
namespace {

using testing::AllOf;
using testing::Contains;

struct Sockets : ExportTest {
  void useSourceInterface() { config->sflowVrfConfig("default")->srcIntfNameIs("Loopback0"); }
  const Socket& socket() const { return *agent->sendSocket("default"); }

  /// Fails the calls whose detail (a family or an option) is the given one.
  void failOnly(Call call, int detail, int error) {
    system.fail(call, [=](int given) { return given == detail ? error : 0; });
  }

  Testing::TraceCapture traces{"SflowApi/1"};
};

/// Acts whenever the VRF starts sending, from inside the call that opened its socket.
struct OnSending : Vek::Observer<const SflowVrfStatus> {
  using Observer::Observer;
  void onSendingSflowDatagrams() override {
    if (notifier()->sendingSflowDatagrams()) action();
  }
  std::function<void()> action;
};

TEST_F(Sockets, OpenWithTheAgentAndCloseWithItsLastHolder) {
  addVrf("idle", "127.0.0.3")->sendSflowDatagramsIs(false);
  start();
  // Neither call opens anything: the default VRF is open already and the other name is not known.
  // The count of socket calls stays at 2, one for each family.
  agent->doOpenSocket("default");
  agent->doOpenSocket("unknown");
  EXPECT_TRUE(vrf->sendingSflowDatagrams());
  EXPECT_TRUE(agent->sendSocket("idle"));
  EXPECT_EQ(system.count(Call::socket), 2U);
  EXPECT_EQ(system.count(Call::bind), 0U);
  for (const int descriptor : {socket().socket4(), socket().socket6()}) {
    EXPECT_EQ((system.socketOptions[{descriptor, SO_SNDBUF}]), 4194304);
  }
  int priority = 0;
  socklen_t size = sizeof(priority);
  // Asks the kernel itself, so this shows that the option took effect on the real socket.
  getsockopt(socket().socket6(), SOL_SOCKET, SO_PRIORITY, &priority, &size);
  EXPECT_EQ(priority, 2);

  // The receiver still holds the agent, so the sockets stay open until it goes too.
  agent = nullptr;
  EXPECT_THAT(system.openDescriptors(), SizeIs(2));
  receiver = nullptr;
  EXPECT_THAT(system.openDescriptors(), IsEmpty());
  EXPECT_FALSE(vrf->sendingSflowDatagrams());
}

TEST_F(Sockets, WithASourceInterfaceOnlyABoundSocketIsReady) {
  useSourceInterface();
  vrf->srcIpAddrIs({});
  vrf->srcIp6AddrIs({});
  start();
  EXPECT_THAT(system.openDescriptors(), SizeIs(2));
  // Both sockets are made, but without a source address neither is bound, so the VRF does not
  // count as sending. A single bound family is enough, as the IPv6 address below shows.
  EXPECT_FALSE(vrf->sendingSflowDatagrams());

  vrf->srcIp6AddrIs(Pexon::Ip6Addr("::1"));
  agent->doCloseSocket("default");
  agent->doOpenSocket("default");
  EXPECT_EQ(system.count(Call::bind), 1U);
  EXPECT_TRUE(vrf->sendingSflowDatagrams());
}

TEST_F(Sockets, AFailingBindIsTriedNineteenTimesWhileTheOtherFamilySends) {
  useSourceInterface();
  failOnly(Call::bind, AF_INET6, EADDRNOTAVAIL);
  start();
  const std::string failure =
      "Exception trying to bind socket to src IP ::1 error no 99 (Cannot assign requested address)";
  // Attempts come ten seconds apart, and taking the traces after 9.5 seconds gives those of one
  // attempt. The one at start() leaves 17 retries, the one at 170 seconds leaves 0, and the one at
  // 180 seconds is the nineteenth and last.
  for (int left = 17; left >= 0; --left) {
    system.advance(9.5);
    EXPECT_THAT(traces.take(), ElementsAre(failure, " Retrying binding to src ip. " +
                                                        std::to_string(left) + " retries left "));
    system.advance(0.5);
  }
  // Nothing more is traced after the last attempt, however long the wait.
  system.advance(1000);
  EXPECT_THAT(traces.take(),
              ElementsAre(failure, " Bind to source IP address failed All retries "));
  EXPECT_THAT(system.openDescriptors(), ElementsAre(socket().socket4()));
  EXPECT_TRUE(vrf->sendingSflowDatagrams());
  EXPECT_EQ(vrf->srcIpAddrBindError(), 0);
  EXPECT_EQ(vrf->srcIp6AddrBindError(), EADDRNOTAVAIL);

  agent->doOpenSocket("default");
  // Opening afresh starts a new count, of which the first failure has already used one.
  EXPECT_EQ(socket().retriesLeft(), 17U);
  agent->doCloseSocket("default");
  EXPECT_EQ(vrf->srcIp6AddrBindError(), 0);
}

// These three errors do not use up the count: after 30 seconds it is still at its full 18 when the
// socket succeeds. Only two traces, one for each family, appear in all that time although the
// attempts go on.
TEST_F(Sockets, ASocketThatAShortageKeptFromBeingMadeIsTriedEachSecondAndKeepsTheBindsRetries) {
  for (const int error : {EMFILE, ENFILE, ENOMEM}) {
    system.fail(Call::socket, error);
    traces.take();
    start();
    system.advance(30);
    EXPECT_FALSE(vrf->sendingSflowDatagrams()) << error;
    EXPECT_THAT(traces.take(),
                Contains(testing::StartsWith("IP socket open failed for VRF: default")).Times(2))
        << error;
    system.fail(Call::socket, 0);
    system.advance(1);
    EXPECT_TRUE(vrf->sendingSflowDatagrams()) << error;
    EXPECT_EQ(socket().retriesLeft(), 18U) << error;
  }
}

TEST_F(Sockets, APriorityThatCannotBeSetIsOnlyTraced) {
  failOnly(Call::setsockopt, SO_PRIORITY, EPERM);
  start();
  EXPECT_THAT(traces.take(), Contains("IP socket setsockopt failed for VRF: default").Times(2));
  EXPECT_TRUE(vrf->sendingSflowDatagrams());
}

// The action runs inside the agent's own opening code, either in a direct call or in a timed
// retry, so that code has to cope with its sockets or the agent itself going away under it.
TEST_F(Sockets, AnObserverMayCloseThemOrDropTheAgentWhileTheyOpen) {
  OnSending observer(vrf);
  const std::function<void()> actions[] = {
      [&] { agent->doCloseSocket("default"); },
      [&] { agent = nullptr; },
  };
  for (const auto& action : actions) {
    for (const bool onRetry : {false, true}) {
      observer.action = action;
      // Keeps the agent from opening its sockets while it is being made. Otherwise the action
      // would run before the new agent is assigned to the member it uses. No receiver is made, as
      // it would keep the agent alive after the second action.
      system.fail(Call::socket, EMFILE);
      agent = agentFactory("agent", config, status, vrfs);
      system.mend(Call::socket);
      if (!onRetry) agent->doOpenSocket("default");
      system.advance(60);
      EXPECT_THAT(system.openDescriptors(), IsEmpty());
      EXPECT_FALSE(vrf->sendingSflowDatagrams());
    }
  }
}

struct Failure {
  const char* name;
  Call call;
  const char* trace;
  /// What is tried again.
  const char* step;
};

// The suite names its cases by printing the parameter, so this gives the test names their endings,
// such as Open. GoogleTest takes only letters, digits and underscores there.
std::ostream& operator<<(std::ostream& out, const Failure& failure) { return out << failure.name; }

/// Starts with both families failing in one of the ways that are retried.
struct Retries : Sockets, testing::WithParamInterface<Failure> {
  Retries() {
    useSourceInterface();
    system.fail(GetParam().call, ENOBUFS);
    start();
  }
};

INSTANTIATE_TEST_SUITE_P(
    , Retries,
    testing::Values(
        Failure{"Open", Call::socket,
                "IP socket open failed for VRF: default: No buffer space available",
                "opening IP socket"},
        Failure{"SendBuffer", Call::setsockopt,
                "setsockopt(SOL_SOCKET, SO_SNDBUF) for ip socket: No buffer space available",
                "opening IP socket"},
        Failure{"Bind", Call::bind,
                "Exception trying to bind socket to src IP 127.0.0.2 error no 105 (No buffer space "
                "available)",
                "binding to src ip"}),
    testing::PrintToStringParamName());

TEST_P(Retries, LeakNothingAndSucceedOnceTheFaultIsGone) {
  const std::string retry = " Retrying " + std::string(GetParam().step) + ". 17 retries left ";
  EXPECT_THAT(traces.take(), AllOf(Contains(GetParam().trace), Contains(retry)));
  // Retries at 10 and 20 seconds have failed by now, and each must have closed the sockets it
  // made. The next, at 30 seconds, falls within the five seconds after the fault is mended.
  system.advance(25);
  EXPECT_THAT(system.openDescriptors(), IsEmpty());
  EXPECT_FALSE(vrf->sendingSflowDatagrams());

  EXPECT_EQ(vrf->srcIpAddrBindError(), GetParam().call == Call::bind ? ENOBUFS : 0);

  system.mend(GetParam().call);
  system.advance(5);
  EXPECT_THAT(system.openDescriptors(), SizeIs(2));
  EXPECT_TRUE(vrf->sendingSflowDatagrams());
  EXPECT_EQ(vrf->srcIpAddrBindError(), 0);
  // With both sockets open, no timer may be left behind.
  EXPECT_EQ(Vek::eventLoop().nextWakeUp(), Vek::never);
}

TEST_P(Retries, EndSoonerWhenBothFamiliesUseUpTheOneCount) {
  system.advance(1000);
  // Both families draw on one count, so it lasts for eleven rounds of two socket calls, against
  // nineteen attempts when a single family fails.
  EXPECT_EQ(system.count(Call::socket), 2U * 11);
  EXPECT_EQ(Vek::eventLoop().nextWakeUp(), Vek::never);
}

// A retry is pending when the close comes. It must be dropped, or the sockets would open again
// once the fault is gone.
TEST_P(Retries, AreCancelledByClosing) {
  agent->doCloseSocket("default");
  EXPECT_EQ(Vek::eventLoop().nextWakeUp(), Vek::never);
  system.mend(GetParam().call);
  system.advance(1000);
  EXPECT_THAT(system.openDescriptors(), IsEmpty());
  EXPECT_FALSE(vrf->sendingSflowDatagrams());
}

}  // namespace
}  // namespace Sflow::Api
