/*
 * Checks how samples become datagrams and reach the collectors: numbering, bursts, failed sends,
 * long ticks, and VRFs with network namespaces of their own. sendDatagram() writes one sample and
 * ticks the agent; the tests then look at what the collectors took, at the count in status and at
 * the traces. Faults are planted through the simulated system, where fail() can take a function
 * that is asked at each call and returns an errno, or 0 to let the call through. The two counters
 * at the top serve the test that makes allocations fail one by one.
 */
#include "Vek/Trace.h"
#include "tests/Sflow/Api/Fixture.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/PrivateNetwork.h"

namespace {

/// Once armed, the allocation of this number fails.
size_t failingAllocation = 0;
size_t allocationsSinceArmed = 0;

// Counts first and compares afterwards, so number 1 is the first allocation since the counter was
// reset. The count runs on past the failure, which lets the test see afterwards whether the number
// was reached at all.
bool failsByNumber(size_t /*bytes*/) { return ++allocationsSinceArmed == failingAllocation; }

}  // namespace

namespace Sflow::Api {
namespace {

struct Send : ExportTest {
  // Keeps one sampler for the whole test, so that its pool and sequence numbers carry on from one
  // datagram to the next. It is made on first use because it needs the agent, which exists only
  // after start().
  void sendDatagram() {
    if (!sampler) sampler = addSampler(512);
    _SFLFlow_sample sample;
    sampler->doWriteSample(&sample);
    agent->doTick();
  }

  void addNamespace(const L3::VrfName& name, const Pexon::NamespaceName& netns) {
    vrfs->vrfIs(name, Vek::make<Ip::VrfStatusLocal>(name));
    vrfs->vrf(name)->networkNamespaceIs(netns);
  }

  Vek::Ptr<Sampler> sampler;
};

// The pool is a 32-bit sum: 512, then 512 + 512 = 1024, then 1024 + 4294967295, which wraps to
// 1023.
TEST_F(Send, ThePoolSumsTheRateOfEachSampleAndWraps) {
  start();
  sendDatagram();
  sendDatagram();
  sampler->rateIs(UINT32_MAX);
  sendDatagram();
  std::vector<U32> pools;
  for (const auto& sample : collector4.takeFlowSamples()) pools.push_back(sample.pool);
  EXPECT_THAT(pools, ElementsAre(512, 1024, 1023));
}

// The pairs are the datagram's number and its sample's number. Setting the receiver's number to 0
// makes the next datagram 1 while the sample goes on to 3; resetting the sampler then gives sample
// 1 in datagram 2. The two counts are independent.
TEST_F(Send, SequenceNumbersStartAgainAtOne) {
  start();
  sendDatagram();
  sendDatagram();
  receiver->sequenceNumIs(0);
  sendDatagram();
  sampler->doResetFlowSeqNo();
  sendDatagram();
  std::vector<std::pair<U32, U32>> numbers;
  for (const auto& datagram : collector6.take()) {
    numbers.emplace_back(datagram.sequenceNumber, datagram.flowSamples.at(0).sequenceNumber);
  }
  EXPECT_EQ(numbers, (decltype(numbers){{1, 1}, {2, 2}, {1, 3}, {2, 1}}));
}

TEST_F(Send, ABurstLargerThanTheOutboxArrivesWholeAndCountsEachDatagramByItsOwnCopies) {
  constexpr U32 datagrams = 100;
  Testing::Collector second;
  vrf->collectorIpAndPortIs("second", second.ipAndPort());
  start();
  // The outbox fills with the first of the 22nd datagram's three copies, which is the one to fail.
  system.fail(Call::sendto, [call = 0](int) mutable { return ++call == 64 ? ENOBUFS : 0; });
  {
    // The burst must end before the collectors are read, because some copies are still waiting
    // while it lives: fewer than 300 of the 100 datagrams' three copies have been sent when the
    // count is checked.
    const Outbox::Burst burst(agent->outbox());
    for (U32 i = 0; i < datagrams; ++i) sendDatagram();
    EXPECT_LT(system.count(Call::sendto), 3 * datagrams);
  }
  // The one failed copy costs this collector one datagram and the count in status one as well,
  // while the other two collectors still get all 100.
  EXPECT_THAT(collector4.take(), SizeIs(datagrams - 1));
  EXPECT_THAT(collector6.take(), SizeIs(datagrams));
  U32 expected = 0;
  for (const auto& datagram : second.take()) EXPECT_EQ(datagram.sequenceNumber, ++expected);
  EXPECT_EQ(expected, datagrams);
  EXPECT_EQ(status->datagrams(), datagrams - 1);
  EXPECT_THAT(system.sendFlags, ElementsAre(MSG_DONTWAIT)) << "no send may wait";
}

TEST_F(Send, AFailedCollectorStarvesNoOtherAndLeavesTheDatagramUncounted) {
  Testing::Collector second;
  vrf->collectorIpAndPortIs("second", second.ipAndPort());
  start();
  Testing::TraceCapture traces("SflowApi/0,SflowApi/9");
  // Takes the records gathered since the last call and keeps only those about failed sends, so
  // that other traces at levels 0 and 9 cannot upset the comparison.
  const auto failures = [&] {
    std::vector<Testing::TraceCapture::Levelled> records = traces.takeLevelled();
    std::erase_if(records, [](const auto& record) {
      return !record.second.starts_with("receiver: ") && record.second != "Error sending datagram";
    });
    return records;
  };
  // Each failure is reported, and the datagram that had one is traced once.
  system.fail(Call::sendto, [call = 0](int) mutable { return ++call != 2 ? ENETUNREACH : 0; });
  sendDatagram();
  const auto unreachable =
      testing::Pair(0, "receiver: socket sendto error code: 101: Network is unreachable");
  EXPECT_THAT(failures(),
              ElementsAre(unreachable, unreachable, testing::Pair(9, "Error sending datagram")));
  // Of the three copies only the second call succeeded, so just the collector added last to the
  // IPv4 ones has the datagram. One failed copy is enough to leave the datagram uncounted.
  EXPECT_THAT(collector4.take(), IsEmpty());
  EXPECT_THAT(second.take(), SizeIs(1));
  EXPECT_THAT(collector6.take(), IsEmpty());
  EXPECT_EQ(status->datagrams(), 0U);

  system.mend(Call::sendto);
  sendDatagram();
  EXPECT_THAT(failures(), IsEmpty());
  EXPECT_EQ(status->datagrams(), 1U);
}

TEST_F(Send, AFailedSendIsKeptWithItsCollectorWhateverTheSetting) {
  start();
  Testing::TraceCapture traces("SflowApi/1");
  std::vector<std::string> kept;
  // The keeper listens at level 0 while the capture is set to level 1, so the failure reaches the
  // keeper and the capture stays empty. The record's subject carries the collector's address and
  // port.
  Vek::traceKeeperIs("SflowApi", 0, [&kept](const Vek::TraceRecord& record) {
    kept.push_back(std::string(record.subject) + " " + std::string(record.text));
  });
  system.fail(Call::sendto, [call = 0](int) mutable { return ++call == 1 ? ECONNREFUSED : 0; });
  sendDatagram();
  system.mend(Call::sendto);
  sendDatagram();
  // The keeper holds a reference to the local vector, so it has to be removed before the test
  // returns.
  Vek::traceKeeperIs("SflowApi", 0, nullptr);
  EXPECT_THAT(kept, ElementsAre(collector4.ipAndPort().stringValue() +
                                " receiver: socket sendto error code: 111: Connection refused"));
  EXPECT_THAT(traces.take(), IsEmpty());
}

/// The traces of the copies, which are shown, need memory; the failure's record, which is kept,
/// needs none of its own, and is kept with all its words whatever the traces lacked.
TEST_F(Send, AFailedSendIsKeptWhileItsTracesRunOutOfMemory) {
  start();
  // As the host keeps them; with the traces of every copy on too.
  const Testing::TraceCapture traces("SflowApi/9");
  std::vector<std::string> kept;
  // Room is made beforehand, because the keeper appends while allocations are being failed and
  // counted; growing the vector there would itself be hit.
  kept.reserve(4);
  Vek::traceKeeperIs("SflowApi", 0, [&kept](const Vek::TraceRecord& record) {
    // Short enough to need no memory of the string's own.
    const bool whole =
        record.text == "receiver: socket sendto error code: 101: Network is unreachable";
    kept.emplace_back(whole ? record.subject : "cut");
  });
  // The copy to the IPv6 collector fails, and allocations fail from the first send on.
  system.fail(Call::sendto, [](int family) {
    // Armed from inside the first send, so that making the sampler and writing the sample are not
    // affected. Each later send arms it again, which changes nothing.
    Testing::allocationRuleIs(failsByNumber);
    return family == AF_INET6 ? ENETUNREACH : 0;
  });
  U32 sequenceNumber = 0;
  for (const bool inBurst : {false, true}) {
    // Fails the first allocation, then the second, and so on, with a fresh datagram each time. If
    // a send made five allocations, runs 1 to 5 would each lose one, and run 6 would count only
    // five, lose none and end the loop.
    for (failingAllocation = 1;; ++failingAllocation) {
      SCOPED_TRACE((inBurst ? "in a burst, allocation " : "allocation ") +
                   std::to_string(failingAllocation));
      allocationsSinceArmed = 0;
      kept.clear();
      {
        // Declared inside the inner block so that the burst ends, and sends what it held, while
        // the allocation rule is still in force.
        std::optional<Outbox::Burst> burst;
        if (inBurst) burst.emplace(agent->outbox());
        sendDatagram();
      }
      // Lifted before the checks, which allocate memory themselves.
      Testing::allocationRuleIs(nullptr);
      // Each datagram goes out once, none again with a later one, and none is counted.
      const auto arrived = collector4.take();
      ASSERT_THAT(arrived, SizeIs(1));
      // The expected number runs on across both loops, so a datagram that was lost or sent twice
      // in any run would show up here.
      ASSERT_EQ(arrived[0].sequenceNumber, ++sequenceNumber);
      ASSERT_EQ(status->datagrams(), 0U);
      ASSERT_THAT(kept, ElementsAre(collector6.ip6AndPort().stringValue()));
      // Reached only after the checks, so the final run, in which no allocation failed, is checked
      // too.
      if (allocationsSinceArmed < failingAllocation) break;
    }
  }
  Vek::traceKeeperIs("SflowApi", 0, nullptr);
  EXPECT_THAT(collector6.take(), IsEmpty());

  system.mend(Call::sendto);
  sendDatagram();
  EXPECT_THAT(collector4.take(), SizeIs(1));
  EXPECT_THAT(collector6.take(), SizeIs(1));
  EXPECT_EQ(status->datagrams(), 1U);
}

TEST_F(Send, ASendOfNoBytesIsAFailure) {
  struct Mute : Vek::System {
    ssize_t sendto(int, const void*, size_t, int, const sockaddr*, socklen_t) override { return 0; }
  } mute;
  start();
  Testing::TraceCapture traces("SflowApi/0");
  // Swapped in only after start(), so the sockets were opened through the simulated system. It
  // must be swapped back before the local object goes out of scope.
  Vek::systemIs(&mute);
  sendDatagram();
  Vek::systemIs(&system);
  // One trace for each family's collector: a return of 0 sets no error, so it is reported in words
  // of its own instead of with an errno.
  EXPECT_THAT(traces.take(), testing::Contains("receiver: socket sendto returned 0").Times(2));
  EXPECT_EQ(status->datagrams(), 0U);
}

// Each of the 64 pollers has its own data source, so the sequence number of a counter sample tells
// how often its poller has been polled. samples[1] reaching 64 therefore means that every poller
// had its first turn, and samples[2] the same for the second.
TEST_F(Send, ATickTooLongForOnePassOfTheLoopGoesOnOverTheNextAndEachTickPollsEachPollerOnce) {
  constexpr size_t pollers = 64;
  start();
  std::vector<Vek::Ptr<Poller>> polled(pollers);
  for (auto& poller : polled) poller = addPoller(portSource());
  // Each copy of a datagram takes as long as a busy kernel may.
  constexpr Vek::Seconds sendTime = 0.004;
  // Time moves only by what the sends spend here: 0.004 seconds a copy, and 0.008 for a datagram
  // with its IPv4 and IPv6 copies.
  system.fail(Call::sendto, [this](int) {
    system.spend(sendTime);
    return 0;
  });
  // What else the loop serves gets its turns meanwhile.
  const Vek::Descriptor socket(Vek::system().socket(AF_UNIX, SOCK_DGRAM, 0));
  std::vector<Vek::Seconds> turns;
  // An idle datagram socket is always writable, so this watch is called on each pass of the loop
  // and notes when other work got its turn.
  const Vek::DescriptorWatch alwaysReady(socket.get(), EPOLLOUT,
                                         [&] { turns.push_back(Vek::now()); });
  // The number of samples that have each sequence number.
  std::map<U32, size_t> samples;
  const auto take = [&] {
    for (const auto& sample : collector4.takeCounterSamples()) ++samples[sample.sequenceNumber];
  };
  const auto passUntilOver = [&] {
    // Runs the loop for as long as something is due now. The limit of 100 passes keeps a tick that
    // never finishes from hanging the test.
    for (int pass = 0; pass < 100 && Vek::eventLoop().nextWakeUp() <= Vek::now(); ++pass) {
      Vek::eventLoop().runOnce(0);
    }
    take();
  };

  agent->doTick();
  take();
  // The direct call to doTick() does a first part and returns, having polled some pollers but not
  // all.
  EXPECT_GT(samples[1], 0U);
  EXPECT_LT(samples[1], pollers);
  EXPECT_FALSE(Vek::eventLoop().workPutOff()) << "a command's reply does not wait for the tick";
  passUntilOver();
  EXPECT_EQ(samples[1], pollers);
  ASSERT_GT(turns.size(), 2U);
  for (size_t turn = 1; turn < turns.size(); ++turn) {
    // A pass ends with the datagram that it was sending when its time was up.
    EXPECT_LE(turns[turn] - turns[turn - 1], Agent::longestTickPass + 2 * sendTime + 1e-9);
  }

  // The next tick comes while this one is under way: a poller that is late for the first is
  // polled once for both, and none twice in one tick.
  agent->doTick();
  agent->doTick();
  passUntilOver();
  // Suppose ten pollers were reached before the third tick arrived. Those ten are polled again and
  // give sample 3, while the other 54 give only sample 2, which stands for both ticks. So
  // samples[2] is 64 and samples[3] lies between 0 and 64.
  EXPECT_EQ(samples[2], pollers);
  EXPECT_GT(samples[3], 0U);
  EXPECT_LT(samples[3], pollers);
  EXPECT_EQ(samples.size(), 3U);
  EXPECT_EQ(agent->numTicks(), 3U);
}

// Three things are not ready in turn: a VRF marked as sending but without a send socket, an IPv6
// copy without a source address, and then the default VRF itself. Skipping is not failing, so two
// datagrams are counted although sendto was called only once.
TEST_F(Send, WhatIsNotReadyIsSkippedAndTheDatagramStillCounts) {
  status->sflowVrfStatusIs("red");
  start();
  agent->sendSocketDel("red");
  status->sflowVrfStatus("red")->sendingSflowDatagramsIs(true);
  vrf->srcIp6AddrIs({});
  sendDatagram();
  vrf->sendingSflowDatagramsIs(false);
  sendDatagram();
  EXPECT_THAT(collector4.take(), SizeIs(1));
  EXPECT_EQ(system.count(Call::sendto), 1U);
  EXPECT_EQ(status->datagrams(), 2U);
}

TEST_F(Send, AVrfSendsFromItsOwnNamespaceAndAddressOnceTheNamespaceIsThere) {
  if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
  // The fixture's collectors were made before the network was entered, so a new one takes over the
  // name "four".
  Testing::Collector home;
  vrf->collectorIpAndPortIs("four", home.ipAndPort());
  const auto red = addVrf("red", "127.0.0.3");
  config->sflowVrfConfig("red")->srcIntfNameIs("Loopback0");
  addNamespace("red", "ns-red");
  start();
  EXPECT_FALSE(red->sendingSflowDatagrams());

  Testing::shell("ip netns add ns-red && ip -n ns-red link set lo up");
  Testing::Collector away("127.0.0.1", "ns-red");
  red->collectorIpAndPortIs("away", away.ipAndPort());
  // The namespace did not exist at start(), so the VRF's socket is opened by a retry, which this
  // gives time to come.
  system.advance(10);
  sendDatagram();
  EXPECT_EQ(home.take().at(0).agentAddress.stringValue(), "127.0.0.2");
  EXPECT_EQ(away.take().at(0).agentAddress.stringValue(), "127.0.0.3");
  EXPECT_EQ(away.lastSender().stringValue(), "127.0.0.3");
}

TEST_F(Send, AVrfBoundBeforeItsNamespaceIsSetUpSendsOnlyFromItsOwnAddressOnceItIs) {
  if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
  Testing::shell(
      "ip netns add early && ip -n early link set lo up && "
      "ip -n early address add 10.78.0.1/32 dev lo && ip netns add late");
  // Keeps the default VRF out of the way, so that the traces and sends are those of the two VRFs
  // under test.
  vrf->sendSflowDatagramsIs(false);
  const auto early = addVrf("early", "10.78.0.1");
  const auto late = addVrf("late", "10.77.0.1");
  for (const char* name : {"early", "late"}) {
    config->sflowVrfConfig(name)->srcIntfNameIs("Loopback9");
    addNamespace(name, name);
  }
  Testing::Collector inEarly("127.0.0.1", "early");
  early->collectorIpAndPortIs("early", inEarly.ipAndPort());
  Testing::TraceCapture traces("SflowApi/1");
  start();
  EXPECT_TRUE(early->sendingSflowDatagrams());
  EXPECT_FALSE(late->sendingSflowDatagrams());
  EXPECT_THAT(traces.take(),
              testing::Contains("Exception trying to bind socket to src IP 10.77.0.1 "
                                "error no 99 (Cannot assign requested address)"));

  Testing::shell("ip -n late link set lo up && ip -n late address add 10.77.0.1/32 dev lo");
  Testing::Collector inLate("127.0.0.1", "late");
  late->collectorIpAndPortIs("late", inLate.ipAndPort());
  // The address is there by now, but no retry has come yet. Nothing may leave the late VRF in
  // between, since its socket is not bound and the datagram would carry another sender address.
  sendDatagram();
  EXPECT_THAT(inEarly.take(), SizeIs(1));
  EXPECT_EQ(inEarly.lastSender().stringValue(), "10.78.0.1");
  EXPECT_EQ(inLate.takeRaw().size(), 0U) << "sent from " << inLate.lastSender();

  // The retry binds the socket to the new address, and only then does the VRF send.
  system.advance(10);
  sendDatagram();
  EXPECT_THAT(inLate.take(), SizeIs(1));
  EXPECT_EQ(inLate.lastSender().stringValue(), "10.77.0.1");
}

TEST_F(Send, AVrfWithoutConfigurationOrNamespaceOpensNothingEvenOnARetry) {
  // With the default VRF off, each socket call that is counted would have to come from the red
  // one.
  vrf->sendSflowDatagramsIs(false);
  start();
  // Each entry takes away one thing that opening needs: the configuration, the VRF's status, or
  // the name of its namespace.
  const std::function<void()> losses[] = {
      [&] { config->sflowVrfConfigDel("red"); },
      [&] { vrfs->vrfDel("red"); },
      [&] { addNamespace("red", ""); },
  };
  system.fail(Call::open, ENOENT);
  for (const auto& lose : losses) {
    // Puts back whatever the previous round took away.
    addVrf("red", "127.0.0.3");
    addNamespace("red", "ns-red");
    agent->sendSocketIs("red");
    agent->doOpenSocket("red");
    lose();

    Testing::TraceCapture traces("SflowApi/1");
    agent->doOpenSocket("red");
    // Exactly one trace is expected for the explicit attempt and the 60 seconds after it together,
    // so a retry left over from the failed open before the loss must not speak up again.
    system.advance(60);
    EXPECT_THAT(traces.take(),
                ElementsAre(testing::StartsWith("Not opening sockets for VRF: red")));
    EXPECT_EQ(system.count(Call::socket), 0U);
  }
}

}  // namespace
}  // namespace Sflow::Api
