/*
 * Drives Hardware against real kernel interfaces in a private network, while SimulatedSystem
 * supplies the clock and makes chosen system calls fail. A frame sent into "near" comes out of its
 * veth peer "far" in namespace "red", is read through the source that portIs() returned, and ends
 * up in a FrameRecorder. Nothing is read until system.advance() runs, so tests queue frames or
 * change devices first and then advance, by 0 when no time should pass. What Hardware tells the
 * operator collects in "said", whose exact lines and order most checks rest on. After a test makes
 * the veth pair again, it must reopen "near" before it sends.
 */
#include <cstring>

#include <gmock/gmock.h>

#include "Vek/Error.h"
#include "host/Hardware.h"
#include "tests/Support/Cable.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/FrameRecorder.h"
#include "tests/Support/SimulatedSystem.h"

namespace Host {
namespace {

using Call = Testing::SimulatedSystem::Call;
using testing::ElementsAre;
using testing::IsEmpty;

// The port's name differs from its kernel device "far" on purpose: the configuration goes by the
// port, and the lines in "said" name both.
const Pexon::IntfId et1("Ethernet1");

// Holds one sampled port and the sending end of its cable. Tests that need a second port, or a
// source with other settings, build their own recorder beside it.
class HardwareTest : public testing::Test {
 protected:
  void SetUp() override {
    // Without a private network the tests would change the machine's own interfaces, so they are
    // skipped. GTEST_SKIP returns from SetUp(), which leaves "near" empty, and the test body does
    // not run.
    if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    Testing::layVethPair();
    // A cable can be opened once its device exists, hence the optional that is filled here and not
    // in the constructor.
    near.emplace("near");
  }

  /// A port that samples every frame of "far" in "red", opened in the default namespace and moved
  /// there, as the agent does.
  void sampleFarInRed() {
    // The configuration asks for frames before the port exists, so the move into "red" below is
    // what opens the device, and any trouble with it is told by then.
    config->sampleRateIs(1);
    config->enabledIs(true);
    config->runIntfIs(et1, true);
    const auto port = hardware.portIs(et1, {"far", "red"});
    // Matters on a second call within one test: a plain assignment would build the new object
    // while this member still held the old one on the same port's source.
    pam = nullptr;
    pam = Vek::make<Pexon::EthDevPam>("Ethernet1", port.source,
                                      Pexon::EthDevPam::Settings{.source = {{}, 100'000, 1000}});
    recorder.notifierIs(pam);
    try {
      const Vek::Expect expect(Vek::ErrnoException::id);
      pam->netNsIs("red");
    } catch (const Vek::ErrnoException&) {
      // The agent traces it, and leaves the object disabled.
      EXPECT_FALSE(pam->enabled());
    }
  }

  // The rule sees the address family of each new socket; 0 lets the call through. Netlink sockets
  // therefore still open, and the port can go on following its device.
  void failPacketSockets(int error) {
    system.fail(Call::socket, [error](int family) { return family == AF_PACKET ? error : 0; });
  }

  // Takes the recorded frames away as it looks, so a later call cannot be satisfied by an earlier
  // frame. It answers true for one frame or several; tests that care about the number count for
  // themselves.
  bool delivers() {
    near->send(frame);
    system.advance(0);
    return !std::exchange(recorder.frames, {}).empty();
  }

  /// The pair of layVethPair(), in the namespace that is there already.
  const std::string pairAgain =
      "ip link add near mtu 30000 type veth peer name far mtu 30000 netns red"
      " && ip link set near addrgenmode none && ip -n red link set far addrgenmode none"
      " && ip link set near up && ip -n red link set far up";

  // Members are destroyed in reverse order, so the order here counts: the system outlasts all that
  // runs on it, and "said" outlasts Hardware, whose callback writes to it.
  Testing::SimulatedSystem system;
  Vek::Ptr<Sflow::HwConfig> config = Vek::make<Sflow::HwConfig>();
  Vek::Ptr<Sflow::HwStatus> status = Vek::make<Sflow::HwStatus>();
  std::vector<std::string> said;
  Hardware hardware{config, status, [this](const std::string& line) { said.push_back(line); }};
  Vek::Ptr<Pexon::EthDevPam> pam;
  Testing::FrameRecorder recorder;
  std::optional<Testing::Cable> near;
  // Its 100 bytes are what the octet counters are checked against: two frames make 200.
  const Testing::Frame frame = Testing::patternFrame(100);
};

TEST_F(HardwareTest, ADeviceGivesFramesOnlyWhileTheConfigurationAsksForThem) {
  // Framing::hardware marks the frames as sampled before they reach the device. That is why a
  // single frame must arrive below although the rate is 1 in 1,000,000.
  const auto port = hardware.portIs(et1, {"far", "red", Framing::hardware});
  // Hides the fixture's recorder, and the lambda below hides its delivers(), since this source
  // needs its own framing.
  Testing::FrameRecorder recorder(Vek::make<Pexon::EthDevPam>(
      "far", port.source, Pexon::EthDevPam::Settings{.source = {"red", 100'000, 1000}}));
  const auto delivers = [&] {
    near->send(frame);
    system.advance(0);
    return !std::exchange(recorder.frames, {}).empty();
  };

  config->sampleRateIs(1'000'000);
  EXPECT_EQ(status->sampleRate(), 1'000'000U);
  config->enabledIs(true);
  // Enabling sampling is not enough while the port itself has not been asked to run.
  EXPECT_FALSE(delivers());
  config->runIntfIs(et1, true);
  EXPECT_TRUE(delivers()) << "frames that were sampled already are not sampled again";
  // A rate of 0 stops delivery even though sampling and the port both stay enabled.
  config->sampleRateIs(0);
  EXPECT_FALSE(delivers());
  config->sampleRateIs(1);
  config->enabledIs(false);
  EXPECT_FALSE(delivers());
  config->enabledIs(true);
  EXPECT_TRUE(delivers());
  // Nothing in the configuration changes here, so the silence that follows comes from stop()
  // alone.
  hardware.stop();
  EXPECT_FALSE(delivers());
}

TEST_F(HardwareTest, KernelCountersFollowTheNamespaceAndOutliveTheDevice) {
  // There is no "far" in the default namespace, so the counters stay at zero although traffic
  // passes through the one in "red".
  const auto before = hardware.portIs(et1, {"far", ""});
  near->send(frame);
  near->send(frame);
  Testing::Cable("far", "red").send(frame);
  EXPECT_EQ(before.counter->statistics(), Interface::IntfStatistics{});

  const auto moved = hardware.portIs(et1, {"far", "red"});
  // The same objects must come back for a port that is wired anew, as callers go on holding the
  // ones they were given first.
  EXPECT_EQ(moved.source, before.source);
  EXPECT_EQ(moved.counter, before.counter);
  const Interface::IntfStatistics read = moved.counter->statistics();
  // Seen from "far": two frames of 100 bytes came in from "near", and one went out through the
  // temporary cable. They count although they passed before the port was moved to "red".
  EXPECT_THAT((std::array{read.inOctets, read.inUcastPkts, read.outOctets, read.outUcastPkts}),
              testing::ElementsAre(200, 2, 100, 1));

  // Deleting one end of a veth pair deletes the other too, so "far" is gone and the last reading
  // has to stand.
  Testing::shell("ip link del near");
  EXPECT_EQ(moved.counter->statistics(), read);
}

TEST_F(HardwareTest, SaysAtMostOnceAMinuteHowManyFramesTheKernelDropped) {
  // The last lines are kept in room taken before, for they are told without memory.
  std::vector<std::string> said;
  // Room for all the lines of this test, so that push_back() does not have to grow the vector
  // while allocations are refused.
  said.reserve(8);
  std::vector<std::string> room;
  room.reserve(1);
  bool writerFails = false;
  Hardware telling(config, status, [&](const std::string& line) {
    // The exchange clears the flag, so the writer fails for one line and takes the next.
    if (std::exchange(writerFails, false)) {
      throw Vek::ErrnoException(ENOMEM, "watching a descriptor");
    }
    if (room.empty()) return said.push_back(line);
    // The line is copied into a string whose storage was reserved beforehand, and that storage
    // then moves into "said"; neither step allocates as long as the line fits.
    said.push_back(std::move(room.back().assign(line)));
    room.pop_back();
  });
  const auto port = telling.portIs(et1, {"far", "red"});
  // The kernel makes so small a buffer as large as it must be, for a few frames.
  Testing::FrameRecorder recorder(Vek::make<Pexon::EthDevPam>(
      "far", port.source, Pexon::EthDevPam::Settings{.source = {"red", 1, 1000}}));
  config->sampleRateIs(1);
  config->enabledIs(true);
  config->runIntfIs(et1, true);
  // Sends while nothing reads, then reads them all, and returns how many were lost.
  const auto lostOf = [&](size_t frames) {
    // Nothing is read between the sends, so the small buffer overflows. If 200 are sent and 20
    // recorded, the result is 180.
    for (size_t sent = 0; sent < frames; ++sent) near->send(frame);
    system.advance(0);
    return frames - std::exchange(recorder.frames, {}).size();
  };
  const auto notice = [](size_t lost) {
    return "Ethernet1 lost " + std::to_string(lost) +
           " sampled frames of its device far, which the kernel dropped because the host read "
           "them too slowly; a larger sampleRate helps";
  };

  const size_t first = lostOf(200);
  // Without a first loss the rest of the test would prove nothing.
  ASSERT_GT(first, 0U);
  EXPECT_THAT(said, testing::ElementsAre(notice(first)));
  // These losses fall in the minute after the first line, so they are held back and summed:
  // "second" covers two bursts, one second apart.
  size_t second = lostOf(200);
  system.advance(1);
  second += lostOf(200);
  EXPECT_THAT(said, testing::SizeIs(1));
  // With the second above this completes 60, and the withheld sum comes out as one line. The
  // single frame sent next is not lost and adds nothing to it.
  system.advance(59);
  EXPECT_EQ(lostOf(1), 0U);
  EXPECT_THAT(said, testing::ElementsAre(notice(first), notice(second)));
  // Another full minute passes without a loss, and no line about zero frames may appear.
  system.advance(60);
  EXPECT_EQ(lostOf(1), 0U);
  EXPECT_THAT(said, testing::SizeIs(2));

  // What is lost within the minute, before the kernel's count is even looked at again, is told as
  // the hardware stops.
  system.advance(1);
  // Over a minute has passed since the last line, so this loss is told at once. The bursts after
  // it fall within the new minute and wait, which keeps the count of lines at three.
  const size_t third = lostOf(200);
  system.advance(1);
  size_t rest = lostOf(200);
  rest += lostOf(200);
  EXPECT_THAT(said, testing::SizeIs(3));
  // Even with no memory left at all; and a line that the writer cannot take is told with the next.
  room.emplace_back().reserve(256);
  // The first stop() meets the failing writer and adds no line, yet the count must be kept: the
  // second stop() tells it, with every allocation refused.
  writerFails = true;
  telling.stop();
  EXPECT_THAT(said, testing::SizeIs(3));
  Testing::allocationRuleIs([](size_t) { return true; });
  telling.stop();
  // Lifted before the check, since building the expected strings takes memory.
  Testing::allocationRuleIs(nullptr);
  EXPECT_THAT(said,
              testing::ElementsAre(notice(first), notice(second), notice(third), notice(rest)));
}

TEST_F(HardwareTest, FramesQueuedBeforeTheRateChangedAreToldAndNotDelivered) {
  sampleFarInRed();
  // Sampling disabled and enabled, and the rate changed, before the queue is read.
  for (int sent = 0; sent < 50; ++sent) near->send(frame);
  // The rate ends where it began, at 1, so comparing the old and new settings would miss the
  // change. The 50 waiting frames must be dropped all the same.
  config->enabledIs(false);
  config->enabledIs(true);
  config->sampleRateIs(1000);
  config->sampleRateIs(1);
  EXPECT_EQ(status->sampleRate(), 1U);
  // A length of 90 tells these frames from the 100-byte ones queued earlier, so a stale frame
  // among the ten would show.
  const Testing::Frame fresh = Testing::patternFrame(90);
  for (int sent = 0; sent < 10; ++sent) near->send(fresh);
  system.advance(0);
  EXPECT_THAT(recorder.frames,
              testing::AllOf(testing::SizeIs(10), testing::Each(Testing::withTrailer(fresh))));
  hardware.stop();
  // The dropped frames are not lost from the account: 50 were sent before the change, and 50 are
  // told at the stop.
  EXPECT_THAT(said, ElementsAre("Ethernet1 lost 50 sampled frames of its device far, which were "
                                "still waiting to be read when the port's sampling changed"));
}

TEST_F(HardwareTest, APortWhoseFilterCannotBeSwappedLeavesTheOthersToTakeTheNewRate) {
  sampleFarInRed();
  Testing::shell(
      "ip link add near2 type veth peer name far2 netns red && ip link set near2 up"
      " && ip -n red link set far2 up");
  const Pexon::IntfId et2("Ethernet2");
  config->runIntfIs(et2, true);
  const auto second =
      Vek::make<Pexon::EthDevPam>("Ethernet2", hardware.portIs(et2, {"far2", "red"}).source,
                                  Pexon::EthDevPam::Settings{.source = {"red", 100'000, 1000}});
  Testing::FrameRecorder secondRecorder(second);
  Testing::Cable near2("near2");
  // Sends on both cables before it advances, so both ports are judged in the same round.
  const auto delivered = [&] {
    near->send(frame);
    near2.send(frame);
    system.advance(0);
    return std::pair(!std::exchange(recorder.frames, {}).empty(),
                     !std::exchange(secondRecorder.frames, {}).empty());
  };
  ASSERT_EQ(delivered(), std::pair(true, true));

  // Whichever port comes first refuses its filter; the other must not go on at 1 in 1.
  bool refused = false;
  system.fail(Call::setsockopt, [&refused](int option) {
    // Other options short-circuit before the exchange and leave "refused" alone. The first filter
    // attached fails with EINVAL, and later ones get 0 and go through.
    return option == SO_ATTACH_FILTER && !std::exchange(refused, true) ? EINVAL : 0;
  });
  config->sampleRateIs(0);
  system.mend(Call::setsockopt);
  // The port that kept its old filter must fall silent as well, or it would go on delivering at a
  // rate that is no longer configured.
  EXPECT_EQ(delivered(), std::pair(false, false));
  ASSERT_THAT(said, testing::SizeIs(1));
  // Just the end is compared, because the test leaves open which of the two ports is refused.
  EXPECT_THAT(said.front(), testing::EndsWith("in red: Invalid argument"));
}

TEST_F(HardwareTest, FollowsADeviceThatGoesAndComesBackUnderItsName) {
  struct Case {
    const char* how;
    std::string goes;
    std::string comes;
  };
  // An interface that moves to another namespace is taken down on the way, so it must be set up
  // again before it can carry frames.
  const std::string farUp = " && ip -n red link set far up";
  const std::vector<Case> cases{
      {"made again", "ip link del near", pairAgain},
      {"renamed", "ip -n red link set far name gone", "ip -n red link set gone name far" + farUp},
      {"moved", "ip netns add blue && ip -n red link set far netns blue",
       "ip -n blue link set far netns red" + farUp},
  };
  sampleFarInRed();
  ASSERT_TRUE(delivers());
  ASSERT_THAT(said, IsEmpty());
  for (const Case& each : cases) {
    Testing::shell(each.goes);
    // Lets the loss be noticed before the device returns; the waiting line is expected at this
    // point.
    system.advance(0);
    EXPECT_THAT(said, ElementsAre("Ethernet1 waits for its device far in red")) << each.how;
    Testing::shell(each.comes);
    system.advance(0);
    // In the first case the old cable's device was deleted with the pair. Reopening does no harm
    // in the other two, where "near" stayed.
    near.emplace("near");
    EXPECT_TRUE(delivers()) << each.how;
    // Emptying "said" lets each case start afresh and compare its own two lines.
    EXPECT_THAT(std::exchange(said, {}), ElementsAre("Ethernet1 waits for its device far in red",
                                                     "Ethernet1 has its device far in red again"))
        << each.how;
  }
}

TEST_F(HardwareTest, APortReadsTheNamespaceThatItsNameLeadsToAndWaitsWhileThereIsNone) {
  const std::string noRed =
      "Ethernet1 waits for its device far in red: namespace red: no such namespace in /run/netns";
  sampleFarInRed();
  ASSERT_TRUE(delivers());
  // The namespace that was deleted lives on, held elsewhere, with its device.
  Testing::shell(
      "touch /run/old && mount --bind /run/netns/red /run/old && ip netns del red"
      " && ip link set near name old");
  // The bind mount keeps the old namespace and its "far" alive, so a socket there could still
  // receive. Renaming "near" to "old" frees that name for the pair made later.
  system.advance(0);
  Testing::Cable old("old");
  const auto oldDelivers = [&] {
    old.send(frame);
    system.advance(0);
    return !std::exchange(recorder.frames, {}).empty();
  };
  // The port must let go of a working device, because the name "red" no longer leads to it.
  EXPECT_FALSE(oldDelivers());
  EXPECT_THAT(said, ElementsAre(noRed));

  Testing::shell("ip netns add red");
  // The name exists again but its namespace holds no "far", so the reason changes from the missing
  // namespace to the missing device.
  system.advance(0);
  Testing::shell(pairAgain);
  system.advance(0);
  near.emplace("near");
  EXPECT_TRUE(delivers());
  // Both devices called "far" exist now, and frames may come from the one in the present "red"
  // alone.
  EXPECT_FALSE(oldDelivers());
  EXPECT_THAT(std::exchange(said, {}),
              ElementsAre(noRed, "Ethernet1 waits for its device far in red",
                          "Ethernet1 has its device far in red again"));
  // The counters are of the device that is sampled: the new one received a single frame.
  const Interface::IntfStatistics read = hardware.portIs(et1, {"far", "red"}).counter->statistics();
  EXPECT_EQ(read.inUcastPkts + read.inMulticastPkts, 1U);

  // Deleted and made again before the host looks.
  Testing::shell("ip link del near && ip netns del red && ip netns add red && " + pairAgain);
  // Everything went and came between two looks, so name and device seem unchanged. Both lines are
  // still expected, and the port must read the new device.
  system.advance(0);
  near.emplace("near");
  EXPECT_TRUE(delivers());
  EXPECT_THAT(said, ElementsAre("Ethernet1 waits for its device far in red",
                                "Ethernet1 has its device far in red again"));
}

TEST_F(HardwareTest, OfTwoPortsWhoseNamesComeToLeadToOneNamespaceOnlyOneReadsTheDevice) {
  // It sorts first, but Ethernet1 read the device first.
  const Pexon::IntfId late("Ethernet0");
  const std::string noBlue =
      "Ethernet0 waits for its device far in blue: namespace blue: no such namespace in /run/netns";
  sampleFarInRed();
  config->runIntfIs(late, true);
  const auto [source, counter] = hardware.portIs(late, {"far", "blue"});
  const auto second = Vek::make<Pexon::EthDevPam>(
      "Ethernet0", source, Pexon::EthDevPam::Settings{.source = {"blue", 100'000, 1000}});
  Testing::FrameRecorder secondRecorder(second);
  const auto counts = [&] {
    near->send(frame);
    system.advance(0);
    return std::pair(std::exchange(recorder.frames, {}).size(),
                     std::exchange(secondRecorder.frames, {}).size());
  };
  // Ethernet0 waits for a namespace that does not exist yet, which must not disturb Ethernet1.
  EXPECT_EQ(counts(), std::pair(size_t{1}, size_t{0}));
  EXPECT_THAT(std::exchange(said, {}), ElementsAre(noBlue));

  // Both names now lead to one namespace, so "far in red" and "far in blue" are the same device.
  Testing::shell("touch /run/netns/blue && mount --bind /run/netns/red /run/netns/blue");
  system.advance(0);
  // Read before the next frame passes. The frame goes to Ethernet1, and the counters of Ethernet0
  // must not move with it.
  const Interface::IntfStatistics held = counter->statistics();
  EXPECT_EQ(counts(), std::pair(size_t{1}, size_t{0}));
  EXPECT_EQ(counter->statistics(), held) << "its counters are another port's";
  EXPECT_THAT(std::exchange(said, {}),
              ElementsAre("Ethernet0 does not read its device far in blue, which is already the "
                          "device of Ethernet1"));

  // Parted again, by either; or once the port that reads the device has gone.
  Testing::shell("umount /run/netns/blue && rm /run/netns/blue");
  system.advance(0);
  EXPECT_EQ(counts(), std::pair(size_t{1}, size_t{0}));
  EXPECT_THAT(std::exchange(said, {}), ElementsAre(noBlue));
  Testing::shell("touch /run/netns/blue && mount --bind /run/netns/red /run/netns/blue");
  system.advance(0);
  // With its reader gone the device is free, and Ethernet0 takes it over without any change to its
  // own wiring.
  hardware.portDel(et1);
  EXPECT_EQ(counts().second, 1U);
  EXPECT_THAT(said, ElementsAre("Ethernet0 does not read its device far in blue, which is already "
                                "the device of Ethernet1",
                                "Ethernet0 has its device far in blue again"));
}

TEST_F(HardwareTest, SaysWhyADeviceCannotBeOpenedAndWaitsForOneThatIsMissing) {
  // EPERM is no shortage that passes by itself, so the line says "cannot open" where the shortages
  // tested further down say "waits to open".
  failPacketSockets(EPERM);
  sampleFarInRed();
  EXPECT_THAT(std::exchange(said, {}),
              ElementsAre("Ethernet1 cannot open its device far in red: Operation not permitted"));
  system.mend(Call::socket);

  // Here the device is missing from the start, rather than lost while it was being read.
  Testing::shell("ip link del near");
  sampleFarInRed();
  EXPECT_THAT(std::exchange(said, {}), ElementsAre("Ethernet1 waits for its device far in red"));
  Testing::shell(pairAgain);
  system.advance(0);
  near.emplace("near");
  EXPECT_TRUE(delivers());
  EXPECT_THAT(said, ElementsAre("Ethernet1 has its device far in red again"));
}

TEST_F(HardwareTest, ADeviceThatComesWhileAnnouncementsAreLostIsFoundOnceTheQueuedAreRead) {
  sampleFarInRed();
  Testing::shell("ip link del near");
  system.advance(0);
  ASSERT_THAT(said, ElementsAre("Ethernet1 waits for its device far in red"));
  // More than the socket holds; then the device comes as the port looks for it, while what was
  // queued is unread, and the kernel does not say that it dropped the news of it.
  std::string flood;
  // All 200 pairs are made in one batch with no advance between, so their announcements pile up
  // unread.
  for (int each = 0; each < 200; ++each) {
    const std::string name = std::to_string(each);
    flood.append("link add a")
        .append(name)
        .append(" type veth peer name b")
        .append(name)
        .append("\n");
  }
  Testing::shell("printf '" + flood + "' | ip -n red -batch -");
  bool comes = true;
  system.fail(Call::ioctl, [&](int /*detail*/) {
    // On the first lookup the pair is made and ENODEV returned all the same, so the port gets an
    // answer that is already out of date. Later lookups go through.
    if (!std::exchange(comes, false)) return 0;
    Testing::shell(pairAgain);
    return ENODEV;
  });
  system.advance(0);
  system.mend(Call::ioctl);
  // Makes sure that the lookup took place and the device came at the awkward moment; otherwise the
  // test would pass without testing it.
  ASSERT_FALSE(comes);
  near.emplace("near");
  EXPECT_TRUE(delivers());
  EXPECT_THAT(said, ElementsAre("Ethernet1 waits for its device far in red",
                                "Ethernet1 has its device far in red again"));
}

TEST_F(HardwareTest, ADeviceThatIsNotEthernetIsNotReadUntilAnEthernetOneTakesItsName) {
  Testing::shell("ip link del near && ip -n red tuntap add dev far mode tun");
  sampleFarInRed();
  // A device of the wrong kind is waited out, not treated as a failure that disables the object.
  EXPECT_TRUE(pam->enabled());
  EXPECT_THAT(std::exchange(said, {}),
              ElementsAre("Ethernet1 does not read its device far in red, which is not an "
                          "Ethernet device: its link type is none (raw IP)"));
  // Setting the link up changes the device without changing its kind, so the port must stay quiet
  // about it.
  Testing::shell("ip -n red link set far up");
  system.advance(0);
  EXPECT_THAT(said, IsEmpty()) << "it is said once";

  // The tun has to go first, since two devices in a namespace cannot share a name.
  Testing::shell("ip -n red link del far && " + pairAgain);
  system.advance(0);
  near.emplace("near");
  EXPECT_TRUE(delivers());
  EXPECT_THAT(said, ElementsAre("Ethernet1 has its device far in red again"));
}

TEST_F(HardwareTest, APortThatLacksDescriptorsOrMemoryIsTriedEachSecondUntilItOpens) {
  for (const int error : {EMFILE, ENFILE, ENOMEM}) {
    SCOPED_TRACE(std::strerror(error));
    // The socket of the round before closes, so that the source cannot take it back.
    if (pam) pam->enabledIs(false);
    Pexon::finishClosing();
    failPacketSockets(error);
    sampleFarInRed();
    // The shortage does not surface as a failure that leaves the object disabled; the port stays
    // enabled and retries.
    EXPECT_TRUE(pam->enabled());
    EXPECT_FALSE(delivers());
    // What lacks is told once the sockets on their way to close have closed, which takes real time.
    Pexon::finishClosing();
    // Three seconds of failed retries must not add a second waiting line.
    system.advance(3);
    EXPECT_FALSE(delivers());
    system.mend(Call::socket);
    // Retries come a second apart, so one second after the shortage ends is enough.
    system.advance(1);
    EXPECT_TRUE(delivers());
    EXPECT_THAT(std::exchange(said, {}),
                ElementsAre("Ethernet1 waits to open its device far in red: " +
                                std::string(std::strerror(error)),
                            "Ethernet1 has its device far in red again"));
  }

  // What the sockets on their way to close gave back by the first retry goes untold.
  system.advance(1);
  int lacking = 1;
  // The first packet socket fails with EMFILE and the next is let through. The count drops for
  // packet sockets alone, as the family is tested first.
  system.fail(Call::socket,
              [&lacking](int family) { return family == AF_PACKET && lacking-- > 0 ? EMFILE : 0; });
  pam->enabledIs(false);
  pam->enabledIs(true);
  Pexon::finishClosing();
  // No time passes, yet the port opens: closing sockets is itself a reason to try again, and a
  // shortage that brief is not told.
  system.advance(0);
  EXPECT_TRUE(delivers());
  EXPECT_THAT(said, IsEmpty());

  // A port that is disabled while it waits is tried no more.
  failPacketSockets(EMFILE);
  pam->enabledIs(false);
  pam->enabledIs(true);
  pam->enabledIs(false);
  // Counts the tries so far; three more seconds must leave the number as it is, or the disabled
  // port would still be retrying.
  const size_t attempts = system.count(Call::socket);
  system.advance(3);
  EXPECT_EQ(system.count(Call::socket), attempts);
}

TEST_F(HardwareTest, APortWhoseDeviceGoesWhileDescriptorsLackWaitsForTheDevice) {
  sampleFarInRed();
  ASSERT_TRUE(delivers());
  failPacketSockets(EMFILE);
  Testing::shell("ip link del near");
  system.advance(1);
  Testing::shell(pairAgain);
  // The device is back but its socket still cannot be opened. The port has already said that it
  // waits, and must not claim the device yet.
  system.advance(1);
  EXPECT_THAT(said, ElementsAre("Ethernet1 waits for its device far in red"));

  system.mend(Call::socket);
  system.advance(1);
  near.emplace("near");
  EXPECT_TRUE(delivers());
  EXPECT_THAT(said, ElementsAre("Ethernet1 waits for its device far in red",
                                "Ethernet1 has its device far in red again"));
}

TEST_F(HardwareTest, APortThatLacksDescriptorsToFollowItsDeviceWaitsAndIsFollowedOnceItOpens) {
  // Packet sockets still open here; what fails is the netlink socket. The port delivers nothing
  // meanwhile, as it could not tell when an unfollowed device goes.
  system.fail(Call::socket, [](int family) { return family == AF_NETLINK ? EMFILE : 0; });
  sampleFarInRed();
  EXPECT_FALSE(delivers());
  Pexon::finishClosing();
  system.advance(1);
  system.mend(Call::socket);
  system.advance(1);
  EXPECT_TRUE(delivers());
  EXPECT_THAT(std::exchange(said, {}),
              ElementsAre("Ethernet1 waits to open its device far in red: Too many open files",
                          "Ethernet1 has its device far in red again"));

  // Shows that following did start once sockets could be had: the loss of the device is noticed.
  Testing::shell("ip link del near");
  system.advance(0);
  EXPECT_THAT(said, ElementsAre("Ethernet1 waits for its device far in red"));
}

TEST_F(HardwareTest, ChecksThatADeviceCanBeOpened) {
  EXPECT_NO_THROW(Hardware::checkDevice({}));
  EXPECT_NO_THROW(Hardware::checkDevice({"far", "red"}));
  // "far" exists in "red" but not in the default namespace, and "blue" does not exist. The next
  // two could be mistaken for "near": interface ioctls cut a name at a colon, and a C string ends
  // at the NUL, which is why the length 6 is given. The last is longer than an interface name may
  // be.
  const std::vector<PortWiring> bad{{"far", ""},
                                    {"far", "blue"},
                                    {"near:1", ""},
                                    {std::string("near\0x", 6), ""},
                                    {std::string(100, 'n'), ""}};
  for (const PortWiring& wiring : bad) {
    EXPECT_THROW(Hardware::checkDevice(wiring), Vek::ErrnoException) << wiring.device;
  }
  EXPECT_THAT([] { Hardware::checkDevice({"far", "blue"}); },
              testing::Throws<Vek::ErrnoException>(testing::Property(
                  &Vek::ErrnoException::text,
                  testing::StrEq("namespace blue: no such namespace in /run/netns"))));
  // Loopback's frames start with an Ethernet header, a tun's with an IP header.
  Testing::shell("ip -n red tuntap add dev tun0 mode tun");
  // The check goes by the link type, so loopback passes although it is no Ethernet card.
  EXPECT_NO_THROW(Hardware::checkDevice({"lo", "red"}));
  EXPECT_THAT([] { Hardware::checkDevice({"tun0", "red"}); },
              testing::Throws<Vek::ErrnoException>(testing::Property(
                  &Vek::ErrnoException::text,
                  testing::StrEq("not an Ethernet device: its link type is none (raw IP)"))));
}

}  // namespace
}  // namespace Host
