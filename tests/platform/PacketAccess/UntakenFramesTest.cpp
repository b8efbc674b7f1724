// Frames of a real device that the reader cannot take: its observer fails, or memory for the
// buffers is lacking. The loop must not be woken for them over and over, and those thrown away
// are counted.

#include <gmock/gmock.h>

#include "PacketAccess/DeviceSource.h"
#include "tests/Support/Cable.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/FrameRecorder.h"
#include "tests/Support/SimulatedSystem.h"

namespace Pexon {
namespace {

using Testing::Frame;
using Testing::patternFrame;

constexpr int framesSent = 20;
constexpr U32 readLimit = 8;
const Frame frame = patternFrame(64);

/// An observer that reads as a sampler does, and may throw before or after reading.
struct FailingReader : Testing::FrameRecorder {
  void onReadableCount() override {
    ++calls;
    if (throwsBeforeReading) throw std::bad_alloc();
    FrameRecorder::onReadableCount();
    if (throwsAfterReading) throw std::bad_alloc();
  }

  int calls = 0;
  bool throwsBeforeReading = false;
  bool throwsAfterReading = false;
};

class UntakenFrames : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    Testing::layVethPair();
  }

  void TearDown() override { Testing::allocationRuleIs(nullptr); }

  /// Buffers once grown stay so for the process, so each case asks for a larger capture.
  void listen(U32 captureBytes, FailingReader& reader) {
    source = Vek::make<DeviceSource>("far", Framing::plain, NamespaceName("red"));
    source->sampleRateIs(1);
    source->droppedFramesHandlerIs(
        [this](U64 /*dropped*/, U64 count, U64 /*stale*/) { untaken = count; });
    const EthDevPam::Settings settings{.readLimit = readLimit,
                                       .source = {.netns = NamespaceName("red"),
                                                  .receiveBufferBytes = 100'000,
                                                  .captureBytes = captureBytes}};
    pam = Vek::make<EthDevPam>("Ethernet1", source, settings);
    reader.notifierIs(pam);
  }

  /// Sends the frames, and returns the passes that the loop made before it went idle.
  static int passesAfterSending() {
    const Testing::Cable near("near");
    for (int each = 0; each < framesSent; ++each) near.send(frame);
    int passes = 0;
    while (Vek::eventLoop().runOnce(0.1) && passes < 100) ++passes;
    return passes;
  }

  Testing::SimulatedSystem system;
  Vek::Ptr<DeviceSource> source;
  Vek::Ptr<EthDevPam> pam;
  U64 untaken = 0;
};

TEST_F(UntakenFrames, AReaderThatThrowsIsNotWokenAgainForTheFramesItLeft) {
  const struct {
    const char* what;
    bool before;
    bool after;
    size_t framesTaken;
  } cases[] = {
      {"throws before it reads", true, false, 0},
      {"throws after it read", false, true, framesSent},
  };
  U32 captureBytes = 1000;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    FailingReader reader;
    listen(captureBytes += 1000, reader);
    reader.throwsBeforeReading = each.before;
    reader.throwsAfterReading = each.after;
    testing::internal::CaptureStderr();
    const int passes = passesAfterSending();
    testing::internal::GetCapturedStderr();
    // Each batch wakes the loop once, and the last pass finds nothing.
    EXPECT_LE(passes, framesSent / readLimit + 2);
    EXPECT_EQ(reader.calls, (framesSent + readLimit - 1) / readLimit);
    EXPECT_EQ(reader.frames.size(), each.framesTaken);
  }
}

TEST_F(UntakenFrames, FramesWithoutMemoryToTakeThemIntoAreThrownAwayAndCounted) {
  constexpr U32 captureBytes = 40'000;
  FailingReader reader;
  listen(captureBytes, reader);
  Testing::allocationRuleIs(
      [](size_t bytes) { return bytes >= captureBytes && bytes < captureBytes + 100; });
  EXPECT_LE(passesAfterSending(), framesSent / readLimit + 2);
  EXPECT_TRUE(reader.frames.empty());
  // The count is looked at once a second, as the device is read.
  system.advance(1);
  Testing::Cable("near").send(frame);
  Vek::eventLoop().runOnce(0.1);
  EXPECT_EQ(untaken, framesSent + 1);

  // Once memory is there again, frames are taken as before.
  Testing::allocationRuleIs(nullptr);
  passesAfterSending();
  EXPECT_EQ(reader.frames.size(), size_t{framesSent});
}

}  // namespace
}  // namespace Pexon
