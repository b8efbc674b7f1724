// A program of its own: it replaces the allocator, to make a round of retries fail to allocate.

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "PacketAccess/DeviceSource.h"
#include "tests/Support/Cable.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/FrameRecorder.h"
#include "tests/Support/SimulatedSystem.h"

namespace Pexon {
namespace {

using Testing::Cable;
using Call = Testing::SimulatedSystem::Call;
using testing::ElementsAre;
using Testing::Frame;
using testing::IsEmpty;
using Testing::patternFrame;
using Testing::withTrailer;

constexpr U32 captureBytes = 1000;

/// Holds every close in the background until it goes, as a kernel that is slow to finish its grace
/// periods would.
class HeldCloses {
 public:
  explicit HeldCloses(Testing::SimulatedSystem& system) : system_(system) {
    system_.closing = [this] {
      if (std::this_thread::get_id() == loop_) return;
      std::unique_lock lock(mutex_);
      letGo_.wait(lock, [this] { return released_; });
    };
  }
  HeldCloses(const HeldCloses&) = delete;
  HeldCloses& operator=(const HeldCloses&) = delete;
  ~HeldCloses() {
    {
      const std::scoped_lock lock(mutex_);
      released_ = true;
    }
    letGo_.notify_all();
    finishClosing();
    system_.closing = {};
  }

 private:
  Testing::SimulatedSystem& system_;
  const std::thread::id loop_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable letGo_;
  bool released_ = false;
};

class DeviceSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    Testing::layVethPair();
    near.emplace("near");
    listen(Framing::plain);
  }

  /// Starts in the default namespace, which lacks the device, and moves as the agent would.
  void listen(Framing framing) {
    source = Vek::make<DeviceSource>("far", framing);
    source->sampleRateIs(1);
    pam = Vek::make<EthDevPam>("Ethernet1", source, settings);
    pam->netNsIs("red");
    recorder.notifierIs(pam);
  }

  void failPacketSockets() {
    system.fail(Call::socket, [](int family) { return family == AF_PACKET ? EMFILE : 0; });
  }

  /// Closes the source and opens it again, so that it waits while the packet sockets fail.
  void reopen() {
    pam->enabledIs(false);
    pam->enabledIs(true);
  }

  std::vector<Testing::Received> receivedAfter(const std::vector<Frame>& frames) {
    for (const Frame& each : frames) near->send(each);
    system.advance(0);
    return std::exchange(recorder.frames, {});
  }

  static bool loopGoesIdle() {
    for (int pass = 0; pass < 10; ++pass) {
      if (!Vek::eventLoop().runOnce(0)) return true;
    }
    return false;
  }

  const EthDevPam::Settings settings{
      .readLimit = 8, .source = {.receiveBufferBytes = 100'000, .captureBytes = captureBytes}};
  Testing::SimulatedSystem system;
  std::optional<Cable> near;
  Vek::Ptr<DeviceSource> source;
  Vek::Ptr<EthDevPam> pam;
  Testing::FrameRecorder recorder;
  const Frame frame = patternFrame(64);
  const Frame tagged = patternFrame(68, {0x81, 0, 0xa0, 10});
};

TEST_F(DeviceSourceTest, DeliversReceivedFramesWithTheirTagsAndLengths) {
  const Frame nullTagged = patternFrame(68, {0x81, 0, 0, 0});
  const Frame doubleTagged = patternFrame(72, {0x88, 0xa8, 0, 5, 0x81, 0, 0, 6});
  Cable("far", "red").send(frame);
  EXPECT_THAT(receivedAfter({patternFrame(20'000), frame, tagged, nullTagged, doubleTagged}),
              ElementsAre(withTrailer(patternFrame(captureBytes), 20'000), withTrailer(frame),
                          withTrailer(tagged), withTrailer(nullTagged), withTrailer(doubleTagged)));

  // The buffer that held the long frame must not leak into this one's trailer.
  EXPECT_THAT(receivedAfter({frame}), ElementsAre(withTrailer(frame)));
}

TEST_F(DeviceSourceTest, AFrameWithoutItsWholeAuxiliaryDataStaysAsReceived) {
  Frame untagged = tagged;
  untagged.erase(untagged.begin() + 12, untagged.begin() + 16);
  const auto first = [](mmsghdr& message) { return CMSG_FIRSTHDR(&message.msg_hdr); };
  const struct {
    const char* what;
    std::function<void(mmsghdr&)> change;
  } cases[] = {
      {"none", [](mmsghdr& message) { message.msg_hdr.msg_controllen = 0; }},
      {"cut short",
       [&](mmsghdr& message) {
         message.msg_hdr.msg_flags |= MSG_CTRUNC;
         first(message)->cmsg_len = message.msg_hdr.msg_controllen = CMSG_LEN(8);
       }},
      {"beyond what was returned",
       [](mmsghdr& message) { message.msg_hdr.msg_controllen = CMSG_LEN(8); }},
      {"of another level", [&](mmsghdr& message) { first(message)->cmsg_level = SOL_SOCKET; }},
      {"of another type",
       [&](mmsghdr& message) { first(message)->cmsg_type = PACKET_AUXDATA + 1; }},
  };
  for (const auto& [what, change] : cases) {
    system.received = change;
    EXPECT_THAT(receivedAfter({tagged, frame}),
                ElementsAre(withTrailer(untagged), withTrailer(frame)))
        << what;
  }
  system.received = {};
  EXPECT_THAT(receivedAfter({tagged}), ElementsAre(withTrailer(tagged)));
}

TEST_F(DeviceSourceTest, HardwareFramesStayAsTheyAreUnlessTheirTrailerIsLost) {
  listen(Framing::hardware);
  EXPECT_THAT(receivedAfter({frame, patternFrame(captureBytes + 1), tagged}),
              ElementsAre(frame, tagged));
}

TEST_F(DeviceSourceTest, FramesLeftAfterABatchNotifyAgainAndFedOnesGoFirst) {
  for (int i = 0; i < 20; ++i) near->send(frame);
  source->offer(tagged);
  EXPECT_EQ(receivedAfter({}).front(), tagged);
  EXPECT_THAT(recorder.batches, ElementsAre(1, 8, 8, 4));
}

TEST_F(DeviceSourceTest, TheFilterFollowsTheRate) {
  const auto takenOf4000 = [this](U32 rate) {
    source->sampleRateIs(rate);
    size_t taken = 0;
    for (int burst = 0; burst < 100; ++burst) taken += receivedAfter({40, frame}).size();
    return static_cast<double>(taken);
  };
  EXPECT_NEAR(takenOf4000(4), 1000, 200);  // Seven standard deviations.
  EXPECT_EQ(takenOf4000(0), 0);
  EXPECT_EQ(takenOf4000(1), 4000);

  // The old filter takes nothing more once the new one cannot be had for want of memory, nor for
  // any other reason; the source waits for memory, and opens at the new rate once it is there.
  const auto failAttaching = [this](int error) {
    system.fail(Call::setsockopt,
                [error](int option) { return option == SO_ATTACH_FILTER ? error : 0; });
  };
  U64 stale = 0;
  source->droppedFramesHandlerIs(
      [&stale](U64 /*dropped*/, U64 /*untaken*/, U64 thrown) { stale = thrown; });
  for (int sent = 0; sent < 10; ++sent) near->send(frame);
  failAttaching(ENOMEM);
  source->sampleRateIs(4);
  EXPECT_THAT(receivedAfter({40, frame}), IsEmpty());
  system.advance(1);
  EXPECT_THAT(receivedAfter({40, frame}), IsEmpty());
  system.mend(Call::setsockopt);
  system.advance(1);
  EXPECT_NEAR(takenOf4000(4), 1000, 200);
  source->sampleRateIs(1);
  failAttaching(EINVAL);
  EXPECT_THROW(source->sampleRateIs(0), Vek::ErrnoException);
  system.mend(Call::setsockopt);
  EXPECT_THAT(receivedAfter({frame}), IsEmpty());
  reopen();
  EXPECT_EQ(takenOf4000(0), 0);
  source->sampleRateIs(1);
  EXPECT_THAT(receivedAfter({frame}), ElementsAre(withTrailer(frame)));
  // What the socket that went had queued counts as stale.
  source->stop();
  EXPECT_EQ(stale, 10U);
}

TEST_F(DeviceSourceTest, FramesQueuedAtTheOldRateAreCountedAndNeverHandedOver) {
  const struct {
    const char* what;
    U32 receiveBufferBytes;
  } cases[] = {{"all queued", 100'000}, {"beyond the buffer", 1}};
  const Frame old = patternFrame(64);
  const Frame fresh = patternFrame(80);
  for (const auto& [what, receiveBufferBytes] : cases) {
    SCOPED_TRACE(what);
    const auto device = Vek::make<DeviceSource>("far", Framing::plain, NamespaceName("red"));
    U64 dropped = 0;
    U64 stale = 0;
    device->droppedFramesHandlerIs([&](U64 kernel, U64 /*untaken*/, U64 thrown) {
      dropped = kernel;
      stale = thrown;
    });
    device->sampleRateIs(1);
    EthDevPam::Settings inRed = settings;
    inRed.source.netns = "red";
    inRed.source.receiveBufferBytes = receiveBufferBytes;
    recorder.notifierIs(Vek::make<EthDevPam>("Ethernet2", device, inRed));

    // The rate changes three times before the queue is read, over batches that it cuts.
    for (int sent = 0; sent < 30; ++sent) near->send(old);
    device->sampleRateIs(1000);
    device->sampleRateIs(0);
    for (int sent = 0; sent < 20; ++sent) near->send(old);
    device->sampleRateIs(1);
    for (int sent = 0; sent < 30; ++sent) near->send(fresh);
    const std::vector<Testing::Received> handed = receivedAfter({});
    EXPECT_THAT(handed, testing::Each(withTrailer(fresh)));

    // A change with nothing queued throws nothing away.
    device->sampleRateIs(2);
    device->sampleRateIs(1);
    EXPECT_THAT(receivedAfter({fresh}), ElementsAre(withTrailer(fresh)));
    device->stop();
    EXPECT_EQ(handed.size() + stale + dropped, 60U);
    if (receiveBufferBytes == 1) {
      EXPECT_GT(dropped, 0U);
    } else {
      EXPECT_EQ(stale, 30U);
      EXPECT_EQ(handed.size(), 30U);
    }
  }
}

TEST_F(DeviceSourceTest, NeverSpinsAndDeliversAgainWhenTheDeviceIsBackUp) {
  recorder.notifierIs(nullptr);
  near->send(frame);
  ASSERT_TRUE(loopGoesIdle());
  recorder.notifierIs(pam);

  Testing::shell("ip -n red link set far down");
  ASSERT_TRUE(loopGoesIdle());
  Testing::shell("ip -n red link set far up");
  EXPECT_THAT(receivedAfter({tagged}), ElementsAre(withTrailer(tagged)));

  Testing::shell("ip link del near");
  EXPECT_TRUE(loopGoesIdle());
}

TEST_F(DeviceSourceTest, AFailedMoveRaisesAndLeavesItDisabledAndClosed) {
  const size_t whileOpen = system.openDescriptors().size();
  for (const char* netns : {"missing", ""}) {
    pam->enabledIs(false);
    pam->netNsIs(netns);
    EXPECT_THROW(pam->enabledIs(true), Vek::ErrnoException) << netns;
    EXPECT_FALSE(pam->enabled());
    EXPECT_EQ(system.openDescriptors().size(), whileOpen - 1);
  }
  EXPECT_THAT(receivedAfter({frame}), IsEmpty());

  pam->netNsIs("red");
  pam->enabledIs(true);
  EXPECT_THAT(receivedAfter({frame}), ElementsAre(withTrailer(frame)));
}

TEST_F(DeviceSourceTest, AWaitingSourceIsTriedWhileTheClosesUnderWayHang) {
  const HeldCloses held(system);
  failPacketSockets();
  reopen();
  system.mend(Call::socket);
  system.advance(1);
  EXPECT_THAT(receivedAfter({frame}), ElementsAre(withTrailer(frame)));
}

TEST_F(DeviceSourceTest, ASourceThatNeedsFewerDescriptorsIsTriedWhileOneThatNeedsMoreWaits) {
  const Cable farSide("far", "red");
  // Descriptors for a socket, but not for entering a namespace as well; and its socket closed, so
  // that it needs a new one.
  system.fail(Call::open, EMFILE);
  pam->enabledIs(false);
  finishClosing();
  pam->enabledIs(true);
  const auto inHome = Vek::make<DeviceSource>("near", Framing::plain);
  inHome->sampleRateIs(1);
  const auto homePam = Vek::make<EthDevPam>("Ethernet2", inHome, settings);
  Testing::FrameRecorder homeRecorder;
  homeRecorder.notifierIs(homePam);
  const auto homeReceives = [&] {
    farSide.send(frame);
    system.advance(0);
    return !std::exchange(homeRecorder.frames, {}).empty();
  };
  EXPECT_TRUE(homeReceives());

  // In a round too, whichever of them comes first, once its socket has closed.
  failPacketSockets();
  homePam->enabledIs(false);
  finishClosing();
  homePam->enabledIs(true);
  EXPECT_FALSE(homeReceives());
  system.mend(Call::socket);
  system.advance(1);
  EXPECT_TRUE(homeReceives());
  EXPECT_THAT(receivedAfter({frame}), IsEmpty());

  system.mend(Call::open);
  system.advance(1);
  EXPECT_THAT(receivedAfter({frame}), ElementsAre(withTrailer(frame)));
}

TEST_F(DeviceSourceTest, OnItsWayToItsHomeASourceMakesNoSocket) {
  const auto atHome = Vek::make<DeviceSource>("far", Framing::plain, NamespaceName("red"));
  atHome->sampleRateIs(1);
  const size_t before = system.count(Call::socket);
  pam = Vek::make<EthDevPam>("Ethernet1", atHome, settings);
  recorder.notifierIs(pam);
  EXPECT_EQ(system.count(Call::socket), before);
  pam->netNsIs("red");
  EXPECT_EQ(system.count(Call::socket), before + 1);
  EXPECT_THAT(receivedAfter({frame}), ElementsAre(withTrailer(frame)));
}

TEST_F(DeviceSourceTest, AReopenedSourceTakesBackItsSocketAndNothingThatCameMeanwhile) {
  // The closing threads are all busy with sockets that nobody takes back, and no other starts.
  system.fail(Call::pthread_create, EAGAIN);
  const HeldCloses held(system);
  for (int each = 0; each < 4; ++each) PacketSocket(system.socket(AF_INET, SOCK_DGRAM, 0));
  const size_t made = system.count(Call::socket);
  pam->enabledIs(false);
  EXPECT_THAT(receivedAfter({frame}), IsEmpty());
  failPacketSockets();
  pam->enabledIs(true);
  EXPECT_EQ(system.count(Call::socket), made);
  EXPECT_THAT(receivedAfter({tagged}), ElementsAre(withTrailer(tagged)));

  // Not once its device is another, which binding it again would wait for.
  system.mend(Call::socket);
  pam->enabledIs(false);
  near.reset();
  Testing::shell(
      "ip link del near && ip link add near type veth peer name far netns red"
      " && ip link set near up && ip -n red link set far up");
  near.emplace("near");
  const size_t replaced = system.count(Call::socket);
  pam->enabledIs(true);
  EXPECT_EQ(system.count(Call::socket), replaced + 1);
  EXPECT_THAT(receivedAfter({frame}), ElementsAre(withTrailer(frame)));
}

TEST_F(DeviceSourceTest, ASourceThatWaitsWhileClosesHangSaysSoWithinAFewSeconds) {
  // A close of its own that hangs: the one that the set-up began may have finished already.
  const HeldCloses held(system);
  PacketSocket(system.socket(AF_INET, SOCK_DGRAM, 0)).closeFor(nullptr);
  const auto atHome = Vek::make<DeviceSource>("far", Framing::plain, NamespaceName("red"));
  std::vector<int> told;
  atHome->deviceHandlerIs([&told](int error) { told.push_back(error); });
  failPacketSockets();
  const auto waiting = Vek::make<EthDevPam>(
      "Ethernet2", atHome, EthDevPam::Settings{.source = {"red", 100'000, captureBytes}});
  system.advance(2);
  EXPECT_THAT(told, IsEmpty());
  system.advance(1);
  EXPECT_THAT(told, ElementsAre(EMFILE));
}

TEST_F(DeviceSourceTest, ASourceThatLacksMemoryForItsSocketIsTriedEachSecondNotAsClosesFinish) {
  system.fail(Call::setsockopt, [](int option) { return option == SO_RCVBUF ? ENOMEM : 0; });
  reopen();
  const size_t made = system.count(Call::socket);
  // Each pass finds the closes finished, which gives back descriptors but no memory.
  for (int pass = 0; pass < 10; ++pass) {
    finishClosing();
    Vek::eventLoop().runOnce(0);
  }
  EXPECT_EQ(system.count(Call::socket), made);
  system.advance(2);
  EXPECT_LE(system.count(Call::socket), made + 2);
  system.mend(Call::setsockopt);
  system.advance(1);
  EXPECT_THAT(receivedAfter({frame}), ElementsAre(withTrailer(frame)));
}

TEST_F(DeviceSourceTest, ARoundThatCannotAllocateLosesNoSource) {
  failPacketSockets();
  reopen();
  Testing::allocationRuleIs([](size_t /*bytes*/) { return true; });
  system.advance(1);
  Testing::allocationRuleIs(nullptr);
  system.mend(Call::socket);
  system.advance(1);
  EXPECT_THAT(receivedAfter({frame}), ElementsAre(withTrailer(frame)));
}

TEST_F(DeviceSourceTest, AReaderWhoseOpenCouldNotAllocateHearsNothingOfTheSource) {
  struct Reader final : FrameSource::Reader {
    explicit Reader(DeviceSource& source) : source(source) {}
    void onReadable() override {
      ++calls;
      source.receive(FrameBatch::capacity);
    }
    DeviceSource& source;
    int calls = 0;
  } reader(*source);
  FrameSource::Settings inRed = settings.source;
  inRed.netns = "red";
  pam->enabledIs(false);
  // A lack of memory that the source cannot wait out, as one that the follower raises as it is.
  source->followHandlerIs(
      [failed = false](DeviceSource&, const NamespaceName&, bool opened) mutable {
        if (opened && !std::exchange(failed, true)) throw std::bad_alloc();
      });
  EXPECT_THROW(source->open(reader, inRed), std::bad_alloc);
  // The reader may be gone by now, and the source goes to the next one.
  source->linkChanged("red", 0, "far");
  system.advance(1);
  EXPECT_THAT(receivedAfter({frame}), IsEmpty());
  EXPECT_EQ(reader.calls, 0);

  pam->enabledIs(true);
  EXPECT_THAT(receivedAfter({frame}), ElementsAre(withTrailer(frame)));
}

}  // namespace
}  // namespace Pexon
