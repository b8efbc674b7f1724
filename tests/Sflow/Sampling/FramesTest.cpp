/*
 * Offers raw frames to the sampler and checks the records, outputs and counters that come out. The
 * Switch base supplies the ports, hosts, inputs and status; a test adjusts them, then passes one
 * frame through sampleOf() or a batch through offer(). Frames from sampled() carry an 8-byte
 * trailer that may name the hardware's output port, and withOuterHeader() puts 14 more bytes in
 * front. Both additions must be gone from the header record, and neither may count towards the
 * frame's length.
 */
#include <gmock/gmock.h>

#include "PacketAccess/FrameBatch.h"
#include "tests/Sflow/Sampling/Switch.h"
#include "tests/Support/TraceCapture.h"

namespace Sflow {
namespace {

using testing::ElementsAre;
using Testing::Frame;
using testing::IsEmpty;
using testing::SizeIs;
using Testing::vlanTag;

// Lies outside the 12 bits of a VLAN ID, so it cannot be confused with a real VLAN.
constexpr U32 noVlan = 0xffffffff;

struct FramesTest : testing::Test, Switch {};

TEST_F(FramesTest, TheHeaderRecordHoldsTheFrameWithoutWhatTheHardwareAdded) {
  // The sizes lie below, at and above the 128-byte limit of the header. A frame of 192 bytes gives
  // 128 header bytes but a length of 196, since the length counts four bytes more than the frame
  // as built here.
  for (const U32 size : {92, 128, 192}) {
    const Frame frame{.size = size};
    Bytes header = frame.bytes();
    header.resize(std::min(size, 128U));
    for (const Bytes& bytes : {frame.sampled(), Testing::withOuterHeader(frame.sampled())}) {
      const auto sample = sampleOf(2, bytes);
      EXPECT_EQ(sample.header, (Testing::HeaderRecord{1, size + 4, 4, header}));
      EXPECT_EQ(sample.input, 2);
    }
  }
}

TEST_F(FramesTest, APlainFrameIsSampledAsItWasReceivedWhateverItsEtherType) {
  using Pexon::FrameBatch;
  constexpr size_t room = FrameBatch::outerHeaderBytes;
  // Host 2 lies behind Ethernet2; what follows the Ethernet header leads nowhere.
  const Bytes ordinary = Frame{.dst = hostMac(2)}.bytes();
  // The framing passed to addInPlace(), not this ether type, must decide whether an outer header
  // is stripped.
  const Bytes lookalike = Frame{.dst = hostMac(2), .etherType = 0x8130}.bytes();
  // The offset is the space in front of the frame in the batch buffer. The frame must come out
  // unchanged whether an outer header would fit there, fits in part or not at all.
  const struct {
    const char* what;
    const Bytes& frame;
    size_t offset, received;
    Pexon::Framing framing;
  } cases[] = {
      {"ordinary", ordinary, room, 64, Pexon::Framing::plain},
      {"with room for an outer header", lookalike, room, 64, Pexon::Framing::plain},
      {"with too little room", lookalike, 5, 64, Pexon::Framing::plain},
      {"with no room", lookalike, 0, 64, Pexon::Framing::plain},
      {"captured short", lookalike, room, 40, Pexon::Framing::plain},
  };
  sampleOn(ethernet(1));
  for (const auto& [what, frame, offset, received, framing] : cases) {
    FrameBatch& batch = FrameBatch::fresh();
    const Bytes bytes(frame.begin(), frame.begin() + std::ptrdiff_t(received));
    Pexon::WireWriter(batch.buffer(0, offset + received).subspan(offset)).bytes(bytes);
    // The received and the full length are given separately: with 40 of 64 bytes captured, the
    // record still says 68 (64 + 4) but holds a 40-byte header.
    batch.addInPlace(0, offset, received, frame.size(), framing);
    const auto samples = offer(std::vector(batch.frames().begin(), batch.frames().end()));
    ASSERT_THAT(samples, SizeIs(1)) << what;
    EXPECT_EQ(samples[0].header, (Testing::HeaderRecord{1, 68, 4, bytes})) << what;
    // Host 2 is found only if the destination address is read from its right place, so output 2
    // shows that nothing was cut from the front.
    EXPECT_EQ(samples[0].output, 2) << what;
  }

  // What the hardware wrapped loses its outer header, and only that.
  FrameBatch& batch = FrameBatch::fresh();
  const Bytes wrapped = Testing::withOuterHeader(Frame{.dst = hostMac(2)}.sampled());
  Pexon::WireWriter(batch.buffer(0, wrapped.size())).bytes(wrapped);
  batch.addInPlace(0, 0, wrapped.size(), wrapped.size(), Pexon::Framing::hardware);
  const auto samples = offer(std::vector(batch.frames().begin(), batch.frames().end()));
  ASSERT_THAT(samples, SizeIs(1));
  EXPECT_EQ(samples[0].header, (Testing::HeaderRecord{1, 68, 4, ordinary}));
}

TEST_F(FramesTest, VlanAndPriorityFollowTheTagAndThePort) {
  // The first tag decides: of 20 and 10 the frame gets VLAN 20 with priority 1. VLAN 0 in a tag
  // keeps its priority 3 but takes the port's VLAN 10, as an untagged frame does. Ether type
  // 0x88a8 is not read as a tag, so port 3 gives its own VLAN 1, and a tunnel port overrides even
  // the tag 4095 with VLAN 40 and priority 0. Frames with the router's source address get no VLAN
  // from the port, but a tag still counts.
  const struct {
    const char* what;
    U32 port;
    Frame frame;
    U32 vlan, priority;
  } cases[] = {
      {"untagged", 1, {}, 10, 0},
      {"tagged, with the drop-eligible bit", 3, {.tags = {vlanTag(20, 5) | 0x1000}}, 20, 5},
      {"two tags", 3, {.tags = {vlanTag(20, 1), vlanTag(10, 2)}}, 20, 1},
      {"priority tag", 1, {.tags = {vlanTag(0, 3)}}, 10, 3},
      {"a service tag is no tag", 3, {.etherType = 0x88a8}, 1, 0},
      {"tunnel port", 6, {.tags = {vlanTag(4095, 6)}}, 40, 0},
      {"routed port", 4, {}, noVlan, 0},
      {"sent by the switch, from an unknown port", 9, {.src = routerMac}, noVlan, 0},
      {"sent by the switch, tagged", 6, {.src = routerMac, .tags = {vlanTag(20, 7)}}, 20, 7},
  };
  for (const auto& [what, port, frame, vlan, priority] : cases) {
    EXPECT_EQ(sampleOf(port, frame.sampled()).extendedSwitch,
              (Testing::SwitchRecord{vlan, priority, vlan, priority}))
        << what;
  }
}

TEST_F(FramesTest, TheStatusChoosesTheRecordsAndTheHardwareOutputWins) {
  const Frame frame = Frame{.dst = routerMac}.ip("10.0.10.9", "10.0.4.4");
  Bytes otherFlags = frame.sampled(77);
  // The trailer begins right behind the frame. With its first byte changed, the 77 in it must be
  // ignored and the simulated output 4 used instead.
  otherFlags[frame.size] = 0xfe;
  // With outputInterface off the output is 0 even if the hardware says 77. A hardware output of 0
  // stands while no extension is on, but with the switch extension it gives way to the simulated
  // 4. Tag 1001 goes before the header record and 1002 after it.
  const struct {
    bool outputInterface, switchExtension, routerExtension;
    Bytes bytes;
    U32 output;
    std::vector<U32> tags;
  } cases[] = {
      {false, true, false, frame.sampled(77), 0, {1}},
      {false, false, true, frame.sampled(), 0, {1, 1002}},
      {true, false, false, frame.sampled(), 4, {1}},
      {true, false, false, otherFlags, 4, {1}},
      {true, false, false, frame.sampled(77), 77, {1}},
      {true, false, false, frame.sampled(0), 0, {1}},
      {true, true, false, frame.sampled(0), 4, {1001, 1}},
      {true, true, true, frame.sampled(77), 77, {1001, 1, 1002}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    status->outputInterfaceIs(test.outputInterface);
    status->switchExtensionIs(test.switchExtension);
    status->routerExtensionIs(test.routerExtension);
    const auto sample = sampleOf(1, test.bytes);
    EXPECT_EQ(sample.output, test.output);
    EXPECT_EQ(sample.tags, test.tags);
  }
}

TEST_F(FramesTest, ABadFrameCostsItsBatchNothingAndThePoolDoesNotWrap) {
  // Two samples at this rate add up to 8053063680, which does not fit into 32 bits.
  const U32 highRate = 0xf0000000;
  hwStatus->sampleRateIs(highRate);
  const Bytes good = Frame().sampled();
  // VLAN 4095 makes the second frame a discard. The 13 bytes of the third are less than an
  // Ethernet header, so it counts as received but neither as sampled nor as discarded.
  const auto samples = offer({good, Frame{.tags = {4095}}.sampled(), Bytes(13), good});

  ASSERT_THAT(samples, SizeIs(2));
  EXPECT_EQ(samples[0].rate, highRate);
  EXPECT_EQ(status->swSamples(), 2);
  EXPECT_EQ(status->samplePool(), U64{highRate} * 2);
  EXPECT_EQ(status->samplesDiscarded(), 1);
  EXPECT_EQ(inputs.appDmaRxPackets->current(), 4);
  // The counter is raised once for the whole batch, not once per frame.
  EXPECT_EQ(inputs.appDmaRxPackets->updated(), 1);
}

TEST_F(FramesTest, AFrameIsDiscardedWhenItsPortOrTheSwitchIsNotProperlyConfigured) {
  const auto expectDiscarded = [this](IntfId port) {
    const U64 before = status->samplesDiscarded();
    sampleOn(port);
    // A priority tag names no VLAN of its own, so this frame depends on the port's configuration
    // as much as the untagged one.
    EXPECT_THAT(offer({Frame().sampled(), Frame{.tags = {vlanTag(0, 1)}}.sampled()}), IsEmpty());
    EXPECT_EQ(status->samplesDiscarded(), before + 2);
  };
  expectDiscarded(ethernet(9));
  addPort(ethernet(9), 9, {.nativeVlan = 4095});
  expectDiscarded(ethernet(9));

  inputs.vrMacStatus = nullptr;
  expectDiscarded(ethernet(1));
  // Put back so that the bridging simulator built next, without its second argument, is the sole
  // reason for the last discards.
  inputs.vrMacStatus = virtualMacs;
  inputs.bridgingSim =
      Bridging::BridgingSimulator::BridgingSimulatorIs("", nullptr, macTable, ports, topology);
  expectDiscarded(ethernet(1));
}

TEST_F(FramesTest, EveryTruncationIsUndersizedDiscardedOrSampled) {
  // Formatting the traces makes their code read the shortened frames as well.
  const Testing::TraceCapture formatEveryTrace("SflowSm/*");
  sampleOn(ethernet(3));
  // Here layer2 is 14 bytes plus 4 for each tag, and layer3 is the least IP header, 20 or 40
  // bytes. It is 0 for the frames not addressed to the router, which can be sampled without a
  // complete IP header.
  const struct {
    Frame frame;
    size_t layer2, layer3;
  } cases[] = {
      {{}, 14, 0},
      {{.dst = hostMac(2), .tags = {10}}, 18, 0},
      {Frame{.dst = routerMac, .tags = {10}, .protocol = 47}.ip("10.0.10.9", "10.0.20.3"), 18, 20},
      {Frame{.dst = routerMac, .tags = {10, 7}}.ip("10.0.10.9", "10.0.20.1"), 22, 20},
      {Frame{.dst = routerMac, .tags = {10}}.ip("2001:db8:10::9", "2001:db8:4::4"), 18, 40},
      {Frame{.dst = routerMac, .size = 300}.ip("10.0.10.9", "10.0.20.3"), 14, 20},
  };
  for (const auto& [frame, layer2, layer3] : cases) {
    for (const size_t outer : {0, 14}) {
      const Bytes whole = outer == 0 ? frame.sampled() : Testing::withOuterHeader(frame.sampled());
      const size_t added = outer + 8;
      const auto expectOutcome = [&](const Pexon::FrameView& bytes, size_t size) {
        SCOPED_TRACE(testing::Message() << size << " of " << testing::PrintToString(whole));
        status->samplesDiscardedIs(0);
        const auto samples = offer(std::vector{bytes});
        // Take the third frame, 18 + 20 bytes, with an outer header: 22 bytes are added, so it is
        // sampled from 60 bytes on, discarded from 22 to 59, and below that undersized, which is
        // not counted as a discard.
        EXPECT_EQ(samples.size() == 1, size >= added + layer2 + layer3);
        EXPECT_EQ(status->samplesDiscarded() == 1,
                  size >= 14 && size >= added && size < added + layer2 + layer3);
        return samples;
      };
      for (size_t size = 0; size <= whole.size(); ++size) {
        expectOutcome(Pexon::ByteView(whole).first(size), size);
      }

      // Captured short, the frame keeps its length, and only what was received is its header.
      const Bytes trailer(whole.end() - 8, whole.end());
      // The frame is cut behind its first received bytes, and the trailer is then put back, so the
      // view is received + 8 bytes long while its stated length stays that of the whole.
      for (size_t received = outer; received + 8 <= whole.size(); ++received) {
        Bytes bytes(whole.begin(), whole.begin() + std::ptrdiff_t(received));
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
        // Runs at most once, and not at all for a view too short to be sampled.
        for (const auto& sample :
             expectOutcome({Pexon::ByteView(bytes), whole.size()}, bytes.size())) {
          const auto header = whole.begin() + std::ptrdiff_t(outer);
          const size_t headerBytes = std::min<size_t>(received - outer, 128);
          EXPECT_EQ(sample.header,
                    (Testing::HeaderRecord{1, static_cast<U32>(whole.size() - added + 4), 4,
                                           Bytes(header, header + std::ptrdiff_t(headerBytes))}));
        }
      }
    }
  }
}

TEST_F(FramesTest, InStandbyNothingIsSampledOrCounted) {
  runMode->runModeIs(sflowStandby);
  EXPECT_THAT(offer({Frame().sampled(), Frame{.tags = {4095}}.sampled()}), IsEmpty());
  EXPECT_EQ(status->swSamples() + status->samplesDiscarded(), 0);
  // Standby also stops the count of received packets, not just the sampling.
  EXPECT_EQ(inputs.appDmaRxPackets->updated(), 0);
}

TEST_F(FramesTest, TheDscpOfAFrameForTheRouterIsTracedWhileItIsRewritten) {
  const Frame routed{.dst = routerMac, .dscp = 0x2e};
  // The first two go to the router, one in each family. The third is bridged, so its DSCP must not
  // be traced.
  const std::vector batch{routed.ip("10.0.10.9", "10.0.4.4").sampled(),
                          routed.ip("2001:db8:10::9", "2001:db8:4::4").sampled(),
                          Frame{.dscp = 1}.ip("10.0.10.9", "10.0.10.2").sampled()};
  Testing::TraceCapture traces("SflowSm/5");
  config->rewriteDscpIs(true);
  offer(batch);
  // The configuration alone is not enough; the rewrite must also be marked as supported.
  EXPECT_THAT(traces.take(), IsEmpty());

  inputs.smCommonData->sflowDscpRewriteSupportedIs(true);
  offer(batch);
  EXPECT_THAT(traces.take(), ElementsAre("Packet length 64, dscp 2e", "Packet length 64, dscp 2e"));
}

}  // namespace
}  // namespace Sflow
