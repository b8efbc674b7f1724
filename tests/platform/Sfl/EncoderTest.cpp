/*
 * Drives an sFlow agent with samplers and pollers on a simulated clock and checks the datagrams it
 * sends. Samples gather in the receiver until a datagram is full or a tick comes; then onSend()
 * gets the same datagram in an IPv4 and an IPv6 encoding and stores copies of both. take() decodes
 * the copies, compares each pair and empties the store. The callbacks are static and find the
 * fixture, or the poller's record, through the context pointer.
 */
#include <deque>

#include <gmock/gmock.h>

#include "Sfl/Sfl.h"
#include "tests/Support/Datagram.h"
#include "tests/Support/SimulatedSystem.h"

namespace {

using Testing::Bytes;
using Testing::Datagram;
using Testing::decodeDatagram;
using testing::Each;
using testing::ElementsAre;
using Testing::FlowSample;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

const Pexon::IpGenAddr agent4("192.0.2.1");
const Pexon::IpGenAddr agent6("2001:db8::1");

/// The sizes of a datagram's head with an IPv6 address, and of a flow sample around its header.
constexpr size_t headSize = 40;
// 40 bytes from the sample's tag to its count of records, and 24 from the record's tag to the
// header's length.
constexpr size_t sampleOverhead = 64;

struct Encoder : testing::Test {
  /// A poller's context: the ticks at which it was polled.
  struct Polled {
    Encoder* test;
    _SFLPoller* poller = nullptr;
    std::vector<int> ticks;
    // Runs after the counters have been written, so it may remove the very poller that is being
    // polled.
    std::function<void()> action;
  };

  Encoder() { start(agent6); }
  ~Encoder() override { sfl_agent_release(&agent); }

  // Releases the agent first, so a case can start again with another address. The boot time lies
  // two seconds back, which makes the uptime 3000 ms at the first tick.
  void start(const _SFLAddress& ipv6Address) {
    sfl_agent_release(&agent);
    sfl_agent_init(&agent, agent4, ipv6Address, 3, system.time() - 2, system.time(), this, nullptr,
                   nullptr, onError, onSend);
    receiver = sfl_agent_addReceiver(&agent);
  }

  static void onError(void* context, _SFLAgent*, const char* text) {
    static_cast<Encoder*>(context)->errors.emplace_back(text);
  }

  static void onSend(void* context, _SFLAgent*, _SFLReceiver*, const U8* ipv4, U32 ipv4Length,
                     const U8* ipv6, U32 ipv6Length) {
    Encoder& test = *static_cast<Encoder*>(context);
    // Runs before the bytes are copied, so whatever it changes in the encodings shows in the
    // copies.
    if (test.beforeSend) test.beforeSend();
    test.sent4.emplace_back(ipv4, ipv4 + ipv4Length);
    test.sent6.emplace_back(ipv6, ipv6 + ipv6Length);
  }

  static void onPoll(void* context, _SFLPoller* poller, _SFLCounters_sample* sample) {
    Polled& polled = *static_cast<Polled*>(context);
    polled.ticks.push_back(polled.test->ticks);
    sfl_poller_writeCountersSample(poller, sample);
    if (polled.action) polled.action();
  }

  _SFLSampler* addSampler(U32 index) {
    _SFLSampler* sampler = sfl_agent_addSampler(&agent, {.ds_index = index});
    // Index 1 is the receiver added by start(); a sampler without a receiver sends nothing.
    sfl_sampler_set_sFlowFsReceiver(sampler, 1);
    return sampler;
  }

  Polled& addPoller(U32 interval, U32 index = 1) {
    // The agent keeps the record's address as its context. A deque does not move its elements when
    // it grows at the end, so that address and the returned reference stay good.
    Polled& polled = pollers.emplace_back(Polled{this});
    polled.poller = sfl_agent_addPoller(&agent, {.ds_index = index}, &polled, onPoll);
    sfl_poller_set_sFlowCpInterval(polled.poller, interval);
    sfl_poller_set_sFlowCpReceiver(polled.poller, 1);
    return polled;
  }

  template <class Record>
  static void write(_SFLSampler* sampler, const Record& record) {
    // Sample and element are linked together and live on this stack frame, so they have to last
    // until the write has returned.
    _SFLFlow_sample sample;
    _SFLFlow_sample_element element;
    sample.prepend(element, record);
    sfl_sampler_writeFlowSample(sampler, &sample);
  }

  static void writeHeader(_SFLSampler* sampler, size_t size) {
    // Filled with ones, so that frame bytes can be told from the zeros of the padding.
    const Bytes bytes(size, 0xff);
    write(sampler, Sfl::SampledHeader{.bytes = bytes});
  }

  void tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      system.advance(1);
      // Counted before the agent is ticked, so a poll made in the first tick is recorded as tick
      // 1.
      ++ticks;
      sfl_agent_tick(&agent, system.time());
    }
  }

  /// What has been sent, each datagram checked against its IPv6 twin.
  std::vector<Datagram> take() {
    std::vector<Datagram> datagrams;
    for (size_t i = 0; i < sent4.size(); ++i) {
      datagrams.push_back(decodeDatagram(sent4[i]));
      Datagram twin = decodeDatagram(sent6[i]);
      // Checks the twin's address and replaces it with the IPv4 one, so the comparison that
      // follows covers all the rest. This suits only cases that keep the two addresses set by the
      // constructor.
      EXPECT_EQ(std::exchange(twin.agentAddress, agent4), agent6);
      EXPECT_EQ(twin, datagrams.back());
    }
    sent4.clear();
    sent6.clear();
    return datagrams;
  }

  Testing::SimulatedSystem system;
  _SFLAgent agent;
  _SFLReceiver* receiver = nullptr;
  std::deque<Polled> pollers;
  int ticks = 0;
  std::function<void()> beforeSend;
  std::vector<Bytes> sent4, sent6;
  std::vector<std::string> errors;
};

TEST_F(Encoder, ADatagramLeavesWhenFullAndAtATickAndIsNeverEmpty) {
  // 40 + 2 * (64 + 100) = 368 bytes: exactly two samples with headers of 100 bytes.
  constexpr U32 limit = headSize + 2 * (sampleOverhead + 100);
  sfl_receiver_set_sFlowRcvrMaximumDatagramSize(receiver, limit);
  _SFLSampler* sampler = addSampler(7);
  tick();
  writeHeader(sampler, 100);
  writeHeader(sampler, 100);
  EXPECT_THAT(sent6, IsEmpty());
  writeHeader(sampler, 100);
  EXPECT_THAT(sent6, ElementsAre(SizeIs(limit)));
  // 101 bytes are padded to 104, so beside the sample already held the datagram would need 372
  // bytes. The held one leaves alone as the second datagram, this one at the next tick as the
  // third, and the two ticks after that send nothing.
  writeHeader(sampler, 101);
  tick(3);

  const auto datagrams = take();
  ASSERT_THAT(datagrams, SizeIs(3));
  EXPECT_THAT(datagrams[0].flowSamples, SizeIs(2));
  EXPECT_EQ(datagrams[2].sequenceNumber, 3U);
  EXPECT_EQ(datagrams[2].subAgentId, 3U);
  EXPECT_EQ(datagrams[2].flowSamples.at(0).sequenceNumber, 4U);
}

TEST_F(Encoder, HeadersOfEveryLengthArePaddedWithZerosAndCutToTheMaximum) {
  _SFLSampler* sampler = addSampler(7);
  // More than the 128 bytes that a header is cut to, so the twelve longest all come back as 128.
  constexpr size_t longest = 140;
  // Downwards, so that padding falls where an earlier datagram left frame bytes.
  for (size_t i = 0; i <= longest; ++i) writeHeader(sampler, longest - i);
  tick();
  EXPECT_THAT(sent6, Each(SizeIs(testing::Le(1400U))));
  const auto samples = Testing::flowSamplesOf(take());
  ASSERT_THAT(samples, SizeIs(longest + 1));
  for (size_t i = 0; i <= longest; ++i) {
    EXPECT_EQ(samples[i].header->bytes, Bytes(std::min<size_t>(longest - i, 128), 0xff));
  }
}

TEST_F(Encoder, AddressesSetInsideTheSendFunctionReachTheEncodingsHandedOver) {
  start(Pexon::ip6AddrZero);
  _SFLSampler* sampler = addSampler(7);
  for (const std::string host : {"5", "6"}) {
    const Pexon::IpGenAddr address4("198.51.100." + host);
    const Pexon::IpGenAddr address6("2001:db8::" + host);
    // Refers to locals of this round of the loop, so nothing may be sent after the round until the
    // function has been replaced.
    beforeSend = [&] {
      sfl_receiver_set_sFlowAgentAddress(receiver, address6);
      sfl_receiver_set_sFlowAgentAddress(receiver, address4);
    };
    writeHeader(sampler, 60);
    tick();
    Datagram ipv6 = decodeDatagram(sent6.back());
    EXPECT_EQ(std::exchange(ipv6.agentAddress, address4), address6);
    EXPECT_EQ(decodeDatagram(sent4.back()), ipv6);
  }
}

TEST_F(Encoder, ASampleTooLongForAnyDatagramIsADropThatHarmsNoOther) {
  _SFLSampler* sampler = addSampler(7);
  // 400 numbers of four bytes make 1600, more than the 1400 bytes that a datagram holds by
  // default.
  const std::vector<U32> asNumbers(400, 64500);
  const Sfl::AsPathSegment path[] = {{Sfl::AsPathSegment::sequence, asNumbers}};
  writeHeader(sampler, 60);
  write(sampler, Sfl::ExtendedGateway{.dstAsPath = path});
  writeHeader(sampler, 60);
  writeHeader(addSampler(8), 60);
  tick();

  EXPECT_THAT(errors, ElementsAre(HasSubstr("0:7: dropped a sample")));
  const auto sample = [](U32 source, U32 number, U32 drops) {
    return FlowSample{.sequenceNumber = number,
                      .sourceId = source,
                      .drops = drops,
                      .tags = {1},
                      .header = {{.bytes = Bytes(60, 0xff)}}};
  };
  const auto datagrams = take();
  ASSERT_THAT(datagrams, SizeIs(1));
  // The dropped sample uses up no sequence number: source 7 goes from 1 to 2, and its second
  // sample reports the drop. Source 8 is untouched by it.
  EXPECT_THAT(datagrams[0].flowSamples,
              ElementsAre(sample(7, 1, 0), sample(7, 2, 1), sample(8, 1, 0)));
}

TEST_F(Encoder, ShrinkingTheDatagramSendsWhatItHeldFirst) {
  _SFLSampler* sampler = addSampler(7);
  writeHeader(sampler, 128);
  // Under a limit of 0 not even a sample with an empty header fits, so the next write gives the
  // one error. The sample held from before still comes out.
  sfl_receiver_set_sFlowRcvrMaximumDatagramSize(receiver, 0);
  writeHeader(sampler, 0);
  tick();
  EXPECT_THAT(Testing::flowSamplesOf(take()), SizeIs(1));
  EXPECT_THAT(errors, SizeIs(1));
}

TEST_F(Encoder, AnIndexTooLargeIsReportedAndNeverCutShort) {
  // A source index has 24 bits on the wire. Cut to them, 16777217 would pass for index 1; the
  // largest index that fits is 16777215, which is sent as it is.
  constexpr U32 tooLarge = 1 << 24;
  writeHeader(addSampler(tooLarge), 60);
  addPoller(1, tooLarge + 1);
  writeHeader(addSampler(tooLarge - 1), 60);
  tick();
  EXPECT_THAT(errors, ElementsAre(HasSubstr("16777216"), HasSubstr("16777217")));
  const auto datagrams = take();
  EXPECT_THAT(Testing::counterSamplesOf(datagrams), IsEmpty());
  EXPECT_THAT(Testing::flowSamplesOf(datagrams),
              ElementsAre(testing::Field(&FlowSample::sourceId, tooLarge - 1)));
}

TEST_F(Encoder, PollersAreSpreadEvenlyAndEachIsPolledOnceAnInterval) {
  constexpr int interval = 32;
  for (U32 port = 1; port <= 4096; ++port) addPoller(interval, port);
  tick(2 * interval);
  std::vector<int> load(interval);
  for (const Polled& polled : pollers) {
    // The first poll falls into the first 32 ticks and the second exactly 32 later. Over the ticks
    // 1 to 32 the 4096 pollers spread as 128 each.
    ASSERT_THAT(polled.ticks, ElementsAre(testing::Le(interval), polled.ticks.at(0) + interval));
    ++load[polled.ticks[0] - 1];
  }
  EXPECT_THAT(load, Each(4096 / interval));
}

TEST_F(Encoder, APollerFollowsItsIntervalAndReceiver) {
  Polled& polled = addPoller(3);
  const auto pollsIn = [&](int seconds) {
    polled.ticks.clear();
    tick(seconds);
    return polled.ticks.size();
  };
  for (int i = 0; i < 7; ++i) {
    // Setting the same interval and receiver again before every tick must not restart the wait:
    // the polls still come at ticks 1, 4 and 7.
    sfl_poller_set_sFlowCpInterval(polled.poller, 3);
    sfl_poller_set_sFlowCpReceiver(polled.poller, 1);
    tick();
  }
  EXPECT_THAT(polled.ticks, ElementsAre(1, 4, 7));

  // The one poll comes soon after the change, not after the huge interval. The interval of 2 set
  // next must not wait for that far-off date either, and gives 10 polls in 20 ticks.
  sfl_poller_set_sFlowCpInterval(polled.poller, 0xffffffff);
  EXPECT_EQ(pollsIn(20), 1U);
  sfl_poller_set_sFlowCpInterval(polled.poller, 2);
  EXPECT_EQ(pollsIn(20), 10U);
  sfl_poller_set_sFlowCpReceiver(polled.poller, 0);
  EXPECT_EQ(pollsIn(20), 0U);
  sfl_poller_set_sFlowCpReceiver(polled.poller, 1);
  EXPECT_EQ(pollsIn(20), 10U);
  sfl_poller_set_sFlowCpInterval(polled.poller, 0);
  EXPECT_EQ(pollsIn(20), 0U);
}

TEST_F(Encoder, AStepOfTheWallClockUpsetsNeitherPollsNorUptime) {
  addPoller(1);
  // The clock stays, goes back a day and then jumps far ahead, while the uptime grows by 1000 ms a
  // tick and no poll is missed.
  for (const std::time_t step : {0, -86'400, 5'000'000}) {
    system.stepWallClock(step);
    tick();
  }
  std::vector<U32> uptimes;
  for (const Datagram& datagram : take()) uptimes.push_back(datagram.uptimeMilliseconds);
  EXPECT_THAT(uptimes, ElementsAre(3000, 4000, 5000));
}

TEST_F(Encoder, TwinsUnderOneIdentifierNeverFreeEachOther) {
  _SFLSampler* first = addSampler(1);
  _SFLSampler* second = addSampler(1);
  Polled& leaver = addPoller(1);
  Polled& stayer = addPoller(1);
  // Removes the poller from within its own callback. The identifier passed lies in the object
  // being removed, and the twin with an equal identifier has to stay.
  leaver.action = [&] { sfl_agent_removePoller(&agent, &leaver.poller->id()); };
  sfl_agent_removeSampler(&agent, &second->id());
  writeHeader(first, 60);
  tick(2);
  EXPECT_THAT(leaver.ticks, ElementsAre(1));
  EXPECT_THAT(stayer.ticks, ElementsAre(1, 2));
  EXPECT_THAT(Testing::flowSamplesOf(take()), SizeIs(1));
}

TEST_F(Encoder, NothingIsSentWithoutAReceiverOrOnRelease) {
  _SFLSampler* sampler = addSampler(7);
  // The agent has receiver 1 alone, so neither index leads to one. Such samples vanish without an
  // error.
  for (const U32 index : {0, 2}) {
    sfl_sampler_set_sFlowFsReceiver(sampler, index);
    writeHeader(sampler, 60);
  }
  tick();
  writeHeader(addSampler(8), 60);
  // The sample just written is still waiting in the receiver; releasing the agent discards it.
  sfl_agent_release(&agent);
  EXPECT_THAT(sent4, IsEmpty());
  EXPECT_THAT(errors, IsEmpty());
}

// Every other test leans on the decoder to notice a bad datagram.
TEST_F(Encoder, TheDecoderRefusesEveryWrongLength) {
  // Five bytes are padded to eight, so the IPv4 datagram has 28 + 64 + 8 = 100 bytes: the header
  // starts at offset 92 and the padding fills 97 to 99.
  writeHeader(addSampler(7), 5);
  tick();
  const Bytes good = sent4.at(0);
  // One copy for each length from 0 to 99, cut to that length, then one with a byte too many.
  std::vector<Bytes> bad(good.size(), good);
  for (size_t size = 0; size < good.size(); ++size) bad[size].resize(size);
  bad.emplace_back(good).push_back(0);
  // The counts of samples and records, their lengths, and the padding.
  for (const size_t offset : {27, 67, 35, 75, 99}) ++bad.emplace_back(good).at(offset);
  for (const Bytes& bytes : bad) EXPECT_THROW(decodeDatagram(bytes), Testing::MalformedDatagram);
}

}  // namespace
