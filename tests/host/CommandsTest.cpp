/*
 * Tests the host's command handling on a simulated clock, with the fixture in the agent's role. A
 * line goes to Commands::run together with a callback that keeps the reply, and the event loop
 * then does the rest. Replayed frames come out at the inlet of Ethernet1, where a FrameRecorder
 * reads them and SampleCount publishes how many it got. Some tests step the loop pass by pass to
 * pin down the order of replies, deferred work and ticks; others make chosen allocations fail and
 * check what the reply says.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "host/Commands.h"
#include "host/Switch.h"
#include "tests/Support/Capture.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/FrameRecorder.h"
#include "tests/Support/SimulatedSystem.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

/// Once armed, the allocation of this number fails, and with `lasting` every one after it too.
size_t failingAllocation = 0;
// A test sets this to zero as it arms the rule. Afterwards it also tells whether the failing
// number was reached at all.
size_t allocationsSinceArmed = 0;
bool lasting = false;

// With failingAllocation at 3, five allocations get false, false, true, false, false; with
// `lasting` they get false, false, true, true, true.
bool failsByNumber(size_t /*bytes*/) {
  ++allocationsSinceArmed;
  return lasting ? allocationsSinceArmed >= failingAllocation
                 : allocationsSinceArmed == failingAllocation;
}

}  // namespace

namespace Host {
namespace {

using Json = nlohmann::json;
using testing::ElementsAre;
using Testing::Frame;
using testing::HasSubstr;
using Testing::patternFrame;
using Testing::pcapHeader;
using Testing::pcapRecord;
using Testing::withTrailer;
using Testing::words;

const Pexon::IntfId et1("Ethernet1");
// The double braces make an object with one member, not an array.
const Json ok = {{"ok", true}};

/// The frame's size must be a multiple of four.
std::string pcapngOf(const Frame& frame) {
  // Each block states its length at both ends: 28 for seven words, 20 for five, and 80 for a frame
  // of 64 bytes with its four words around it. Blocks consist of whole words and nothing is padded
  // here, hence the rule about the size.
  const auto size = static_cast<U32>(frame.size());
  return words({0x0a0d0d0a, 28, 0x1a2b3c4d, 1, ~0U, ~0U, 28}) +
         words({1, 20, Testing::ethernetLinkType, 0, 20}) + words({3, 16 + size, size}) +
         std::string(frame.begin(), frame.end()) + words({16 + size});
}

/// Work that the agent has put off: it takes `passes` more passes of the loop.
struct DeferredWork : Vek::Alarm {
  // Rearming at the present time makes it due again in the next pass. With `passes` at 3 it rearms
  // twice, and the third firing leaves 0.
  void fire() override {
    if (--passes > 0) timeMinIs(Vek::now());
  }
  int passes = 1;
};

/// A tick that takes longer than its interval, as that of an agent that has fallen behind does:
/// once it has run, it is always due.
struct SlowTick : Vek::Alarm {
  explicit SlowTick(Testing::SimulatedSystem& system) : system(system) { timeMinIs(Vek::now()); }
  void fire() override {
    // The next time is set before the time is spent: a tick at 1000 asks for 1001, and the clock
    // then stands at 1001.5, so the alarm is already half a second late.
    timeMinIs(Vek::now() + 1);
    system.spend(1.5);
    ++ticks;
  }
  Testing::SimulatedSystem& system;
  int ticks = 0;
};

/// Plays the agent's count of samples: every frame that it reads becomes one, and a request
/// publishes their number at once.
struct SampleCount : Vek::Observer<const Sflow::CounterConfig> {
  SampleCount(const Models& models, const Testing::FrameRecorder& recorder)
      : Observer(models.counterConfig), status(*models.status), recorder(recorder) {}

  // Publishes the recorder's whole count, not that of one replay. When a second replay raises it
  // from 2 to 3, the reply to that replay must say 1.
  void onCounterUpdateRequestTime() override { status.swSamplesIs(recorder.frames.size()); }

  Sflow::Status& status;
  const Testing::FrameRecorder& recorder;
};

/// The test plays the agent: it writes the hardware configuration and reads Ethernet1.
class CommandsTest : public testing::Test {
 protected:
  CommandsTest() {
    hwConfig.enabledIs(true);
    hwConfig.sampleRateIs(1);
    hwConfig.runIntfIs(et1, true);
    // All members exist by the time this body runs, so the constructor can already use run(). The
    // port has to be there before readEt1() asks for its inlet; Vlan1 serves as an interface that
    // is not a port.
    EXPECT_EQ(run(R"({"interfaces": {"Ethernet1": {"ifIndex": 1}, "Vlan1": {}}})"), ok);
    readEt1();
  }

  void readEt1() {
    // The device is made from the source that the inlet has at this moment, so a test that changes
    // the port's framing calls this again.
    recorder.notifierIs(Vek::make<Pexon::EthDevPam>("", theSwitch.hardware().inlet(et1)->source,
                                                    Pexon::EthDevPam::Settings{}));
  }

  void start(const LineReader::Line& line) {
    // Null means that no reply has come yet; the tests that step the loop themselves stop on that.
    reply = nullptr;
    commands.run(line, [this](const std::string& text) {
      reply = Json::parse(text);
      return true;
    });
  }

  Json run(const LineReader::Line& line) {
    start(line);
    // Advancing by zero leaves the clock alone but settles the loop, so a reply that takes several
    // passes is there when this returns.
    system.advance(0);
    return reply;
  }

  std::string replayOf(const std::string& contents, const std::string& name = "a capture") {
    // The default name contains a space, so the path has to be taken as all the rest of the line.
    // A second call with the same name overwrites the file.
    return "replay Ethernet1 " + directory.write(name, contents).string();
  }

  std::string replayOfMany(int count) {
    std::string contents = pcapHeader();
    for (int i = 0; i < count; ++i) contents += pcapRecord(frame);
    return replayOf(contents);
  }

  static Json counts(int frames, size_t sampled) {
    return {{"frames", frames}, {"sampled", sampled}};
  }

  // The order of these members matters. The simulated system comes first, so it is in place before
  // the switch is built and goes after it; `hwConfig` and `commands` are initialized from the
  // switch, and `sampleCount` refers to the recorder.
  Testing::SimulatedSystem system;
  Testing::TemporaryDirectory directory;
  Switch theSwitch;
  Sflow::HwConfig& hwConfig = *theSwitch.models().hwConfig;
  Commands commands{theSwitch};
  Testing::FrameRecorder recorder;
  SampleCount sampleCount{theSwitch.models(), recorder};
  Json reply;
  const Frame frame = patternFrame(64);
};

TEST_F(CommandsTest, ReplayFramesAsThePortsHardwareWould) {
  // The second record claims the greatest length that 32 bits can hold. It counts as a frame but
  // yields no sample, hence three frames and two samples; the first keeps its claimed 30,000 bytes
  // though only 64 were captured.
  const std::string file = replayOf(pcapHeader() + pcapRecord(frame, 30'000) +
                                    pcapRecord(frame, ~0U) + pcapRecord(frame));
  EXPECT_EQ(run(file), counts(3, 2));
  EXPECT_EQ(run(replayOf(pcapngOf(frame), "next generation")), counts(1, 1));
  EXPECT_THAT(std::exchange(recorder.frames, {}),
              ElementsAre(withTrailer(frame, 30'000), withTrailer(frame), withTrailer(frame)));

  run(R"({"interfaces": {"Ethernet1": {"framing": "hardware"}}})");
  readEt1();
  // With hardware framing the rate no longer thins the records: even at one in a million, one of
  // the three comes through, and it arrives without an added trailer.
  hwConfig.sampleRateIs(1'000'000);
  EXPECT_EQ(run(file), counts(3, 1));
  EXPECT_THAT(recorder.frames, ElementsAre(frame));
}

TEST_F(CommandsTest, ReplaySamplesAtTheRateAndEndsWhenNobodyReads) {
  const std::string file = replayOfMany(4000);
  hwConfig.sampleRateIs(4);
  run(file);
  // Which frames are taken is random, so the reply is first compared with what the recorder really
  // got. The mean is 4000 / 4 = 1000 and the standard deviation is the root of 4000 * 1/4 * 3/4,
  // about 27, so a tolerance of 200 hardly ever fails by chance.
  EXPECT_EQ(reply, counts(4000, recorder.frames.size()));
  EXPECT_NEAR(reply["sampled"], 1000, 200);  // Seven standard deviations.

  hwConfig.sampleRateIs(1);
  // Without a reader the frames still count, but none becomes a sample, and the replay has to end
  // rather than wait for someone to read.
  recorder.notifierIs(nullptr);
  EXPECT_EQ(run(file), counts(4000, 0));
  hwConfig.runIntfDel(et1);
  EXPECT_EQ(run(file), counts(4000, 0));
}

TEST_F(CommandsTest, ABadLineGetsAnErrorAndTheNextIsServed) {
  const std::string fifo = directory.path() / "fifo";
  // Nobody opens this pipe for writing, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(mkfifo(fifo.c_str(), S_IRWXU), 0);
  const std::string record = pcapRecord(frame);
  EXPECT_EQ(run(R"({"interfaces": {"Port-Channel1": {"ifIndex": 101},
                                   "Ethernet2": {"ifIndex": 2, "lag": "Port-Channel1"}}})"),
            ok);
  // Each case pairs a line, or the reason why the reader skipped one, with a part of the expected
  // error. Ahead of the null character stands the path of a file that exists, so a path cut short
  // there would open it and succeed. The broken capture holds one whole record and 40 bytes of the
  // next, hence "after 1 frame".
  const std::vector<std::pair<std::variant<std::string, LineReader::Skipped>, const char*>> cases{
      {LineReader::Skipped::tooLong, "expected a line of at most 16777216 bytes"},
      {LineReader::Skipped::outOfMemory, "out of memory while reading the command"},
      {"", "expected a JSON object"},
      {"status now", "expected a JSON object"},
      {R"({"sflow": {"colour": 1}})", "/sflow/colour"},
      {"replay Ethernet1", "expected replay INTERFACE FILE"},
      {"replay Vlan1 file", "Vlan1 is not a port"},
      {"replay Ethernet2 file", "Ethernet2 is a member of Port-Channel1: replay to Port-Channel1"},
      {"replay \xff file", "is not a port"},
      {"replay Ethernet1 /nowhere", "/nowhere: No such file"},
      {"replay Ethernet1 " + fifo, "not a regular file"},
      {replayOf(pcapHeader(), "cut") + '\0' + "short", "null character"},
      {replayOf("This is no capture at all", "text"), "unknown file format"},
      {replayOf(pcapHeader(101), "raw IP"), "not a capture of Ethernet frames"},
      {replayOf(pcapHeader() + record + record.substr(0, 40), "broken"), "after 1 frame: "},
  };
  for (const auto& [line, message] : cases) {
    const auto* text = std::get_if<std::string>(&line);
    const LineReader::Line read = text ? LineReader::Line(*text) : std::get<1>(line);
    // An accepted line gives the empty text here, which contains none of the messages, so it fails
    // the check as well.
    EXPECT_THAT(run(read).value("error", ""), HasSubstr(message)) << message;
  }
  // Refused replays must not leave their files open, even those refused after reading began.
  EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
  // Leading spaces and a carriage return at the end, as from a file with CRLF lines, do not spoil
  // a command.
  EXPECT_EQ(run("  clear\r"), ok);
  EXPECT_EQ(theSwitch.models().counterConfig->countersCleared(), 1U);
}

TEST_F(CommandsTest, ALineAndTheStateFileMayStartWithAByteOrderMark) {
  const std::string mark = "\xEF\xBB\xBF";
  EXPECT_EQ(run(mark + R"({"sflow": {"sampleRate": 7}})"), ok);
  EXPECT_EQ(theSwitch.state().sflow.sampleRate, 7U);
  EXPECT_EQ(run(mark + "clear"), ok);
  // The state file is read by load() and not through Commands, so its mark needs a check of its
  // own.
  theSwitch.load(directory.write("state", mark + R"({"sflow": {"sampleRate": 9}})"));
  EXPECT_EQ(theSwitch.state().sflow.sampleRate, 9U);
}

TEST_F(CommandsTest, StatusAsksAgainOnAClockThatStandsStillAndReportsWhatIsPublished) {
  const auto& requests = theSwitch.models().counterConfig;
  run("status");
  // run() does not move the clock, so both status commands come at the same instant. The second
  // request must still carry a later time, or it could not be told from the first.
  const Vek::Seconds firstRequest = requests->counterUpdateRequestTime();

  Sflow::Status& status = *theSwitch.models().status;
  status.activeIs(true);
  // More than 32 bits can hold, so a count narrowed on its way to the reply would show.
  status.samplePoolIs(5'000'000'000);
  status.runIntfForPollingIs(et1, true);
  const auto vrf = status.sflowVrfStatusIs("default");
  vrf->srcIpAddrIs(Pexon::IpAddr("192.0.2.1"));
  vrf->collectorIpAndPortIs("near", {Pexon::IpAddr("127.0.0.1"), 6343});
  vrf->collectorIp6AndPortIs("::1", {Pexon::Ip6Addr("::1"), 6343});
  // Set for the VRF alone: the reply must show true there and still false at the top level, which
  // has a field of its own.
  vrf->sendSflowDatagramsIs(true);
  EXPECT_EQ(run("status"), R"({
      "status": {"active": true, "sendSflowDatagrams": false, "sendingSflowDatagrams": false,
                 "outputInterface": false, "switchExtension": false, "routerExtension": false,
                 "pollingEnabled": false, "runIntfForPolling": ["Ethernet1"], "totalPackets": 0,
                 "swSamples": 0, "samplePool": 5000000000, "datagrams": 0, "samplesDiscarded": 0,
                 "vrfs": {"default": {"srcIpAddr": "192.0.2.1", "srcIp6Addr": "::",
                                      "collectors": {"near": "127.0.0.1:6343", "::1": "[::1]:6343"},
                                      "sendSflowDatagrams": true, "sendingSflowDatagrams": false}}},
      "hwConfig": {"enabled": true, "sampleRate": 1, "runIntf": ["Ethernet1"]}})"_json);
  EXPECT_GT(requests->counterUpdateRequestTime(), firstRequest);
}

TEST_F(CommandsTest, AReplyWaitsForDeferredWorkButNotForTraffic) {
  const Vek::Descriptor socket(Vek::system().socket(AF_UNIX, SOCK_DGRAM, 0));
  // A socket with room to send stays ready for EPOLLOUT, so every pass has traffic to serve. A
  // reply that waited for an idle pass would never come.
  const Vek::DescriptorWatch alwaysReady(socket.get(), EPOLLOUT, [] {});
  DeferredWork work;
  work.passes = 5;
  start("{}");
  // Armed after the command has started, as the agent's reaction to it would be. It takes five
  // passes, and finding 0 left at the end shows that the reply waited for all of them; the limit
  // of ten turns a missing reply into a failure instead of a hang.
  work.timeMinIs(Vek::now());
  for (int pass = 0; pass < 10 && reply.is_null(); ++pass) Vek::eventLoop().runOnce(0);
  EXPECT_EQ(reply, ok);
  EXPECT_EQ(work.passes, 0);
}

TEST_F(CommandsTest, OnlyAHandlerThatFailsAsTheAgentReactsToACommandStopsTheHost) {
  /// Fails when it fires, as the work that a command caused, a tick or a frame's handler may.
  struct FailingWork : Vek::Alarm {
    void fire() override { throw std::bad_alloc(); }
    using Alarm::timeMinIs;
  };
  const Vek::Descriptor socket(Vek::system().socket(AF_UNIX, SOCK_DGRAM, 0));
  enum Failing : U8 { reaction, lateTick, frame };
  struct Case {
    const char* line;
    Failing failing;
    bool stops;
  };
  // What decides is the command and the handler together. Work due at once after `clear` or a
  // patch stops the host when it throws; the same work after `status` does not, nor does a late
  // tick or a frame's handler after `clear`.
  for (const auto& [line, failing, stops] :
       {Case{"clear", reaction, true}, Case{R"({"sflow": {"sampleRate": 5}})", reaction, true},
        Case{"clear", lateTick, false}, Case{"clear", frame, false},
        Case{"status", reaction, false}}) {
    for (const bool shortOfMemory : {false, true}) {
      SCOPED_TRACE(std::string(line) + ", failing " + std::to_string(failing) +
                   (shortOfMemory ? ", short of memory" : ""));
      // Hides the fixture's object, so a case that stops its host does not affect the next one.
      Commands commands(theSwitch);
      std::vector<std::string> replies;
      FailingWork work;
      // The command's own work goes on for a few passes, while the rest fails.
      DeferredWork reacting;
      reacting.passes = 3;
      std::optional<Vek::DescriptorWatch> frames;
      if (failing == frame) frames.emplace(socket.get(), EPOLLOUT, [] { throw std::bad_alloc(); });
      commands.run(line, [&replies](const std::string& text) {
        // Memory has to be back before the reply is stored, because storing it allocates.
        Testing::allocationRuleIs(nullptr);
        replies.push_back(text);
        return true;
      });
      reacting.timeMinIs(Vek::now());
      if (failing == reaction) work.timeMinIs(Vek::now());
      if (failing == lateTick) {
        // Set for 0.01 seconds after the command, and overdue by another 0.01 when the loop next
        // runs.
        work.timeMinIs(Vek::now() + 0.01);
        system.spend(0.02);
      }
      // The host stops all the same, for its words need no memory.
      if (shortOfMemory) Testing::allocationRuleIs([](size_t /*bytes*/) { return true; });
      for (int pass = 0; pass < 10; ++pass) Vek::eventLoop().runOnce(0);
      // When the host stops there is no reply, so the callback has not lifted the rule; the checks
      // below need memory.
      Testing::allocationRuleIs(nullptr);
      // The socket stays ready and its handler throws whenever it is served, so it has to go
      // before the loop settles.
      frames.reset();
      system.advance(1);
      EXPECT_EQ(commands.finished(), stops);
      EXPECT_THAT(replies, testing::SizeIs(stops ? 0 : 1));
      ASSERT_EQ(commands.failure() != nullptr, stops);
      if (stops) {
        EXPECT_STREQ(commands.failure()->what(),
                     "a handler failed as the agent reacted to a command; the agent would not "
                     "follow the state");
      }
    }
  }
}

TEST_F(CommandsTest, AReplyThatIsNotTakenIsGivenAgainALittleLaterAndOnce) {
  std::vector<std::string> offered;
  int refusals = 3;
  commands.run("clear", [&](const std::string& text) {
    offered.push_back(text);
    // The first three offers bring the count to 2, 1 and 0 and are refused; the fourth brings it
    // to -1 and is taken.
    return --refusals < 0;
  });
  system.advance(0);
  // No further command is accepted while a reply is still to be delivered.
  EXPECT_FALSE(commands.ready());
  system.advance(1);
  EXPECT_THAT(offered, testing::Each(R"({"ok":true})"));
  EXPECT_THAT(offered, testing::SizeIs(4));
  EXPECT_TRUE(commands.ready());
  // Another second shows that a reply once taken is not offered again.
  system.advance(1);
  EXPECT_THAT(offered, testing::SizeIs(4));
}

TEST_F(CommandsTest, AnAgentThatHasFallenBehindHoldsUpOnlyTheWorkThatACommandCaused) {
  SlowTick tick(system);
  // One pass makes the tick late: it fires at 1000, asks for 1001 and leaves the clock at 1001.5.
  Vek::eventLoop().runOnce(0);
  // A command without work of its own is answered before the overdue tick gets a turn. The work
  // after `clear` needs three passes, and the tick runs once in each, so three ticks precede that
  // reply.
  struct Case {
    const char* line;
    int deferredPasses;
    int ticksBeforeTheReply;
  };
  // The reply goes ahead of the late tick, unless the command's own work waits behind it.
  for (const auto& [line, deferredPasses, ticksBeforeTheReply] :
       {Case{"status", 0, 0}, Case{"{}", 0, 0}, Case{"clear", 3, 3}}) {
    SCOPED_TRACE(line);
    DeferredWork work;
    work.passes = deferredPasses;
    const int ticksBefore = tick.ticks;
    std::optional<int> ticksAtTheReply;
    commands.run(line, [&](const std::string&) {
      ticksAtTheReply = tick.ticks - ticksBefore;
      return true;
    });
    if (deferredPasses > 0) work.timeMinIs(Vek::now());
    for (int pass = 0; pass < 10 && !ticksAtTheReply; ++pass) Vek::eventLoop().runOnce(0);
    EXPECT_EQ(ticksAtTheReply, ticksBeforeTheReply);
    // Without deferred work the count starts at 0 and the alarm is never set; otherwise it has to
    // have run down from 3.
    EXPECT_LE(work.passes, 0);
  }

  // Quitting lets exactly one tick through, even when that tick is already late.
  const int ticksBefore = tick.ticks;
  start("quit");
  for (int pass = 0; pass < 10 && !commands.finished(); ++pass) Vek::eventLoop().runOnce(0);
  EXPECT_EQ(reply, ok);
  EXPECT_TRUE(commands.finished());
  EXPECT_EQ(tick.ticks, ticksBefore + 1);
}

TEST_F(CommandsTest, QuitStopsTheFramesAndWaitsForOneMoreTick) {
  start("quit");
  DeferredWork tick;
  tick.timeMinIs(Vek::now() + 1);
  // Checked before the loop has run at all: start() alone must have brought the port's rate to
  // zero.
  EXPECT_EQ(theSwitch.hardware().inlet(et1)->rate, 0U);
  system.advance(0.5);
  EXPECT_FALSE(commands.finished());
  // This reaches the full second: the tick fires, its count goes from 1 to 0, and only then is the
  // host finished. It stays unready, since nothing is served after that.
  system.advance(0.5);
  EXPECT_EQ(tick.passes, 0);
  EXPECT_EQ(reply, ok);
  EXPECT_TRUE(commands.finished());
  EXPECT_FALSE(commands.ready());
}

TEST_F(CommandsTest, ASignalEndsAReplayWhichTakesABatchAPass) {
  start(replayOfMany(1000));
  Vek::eventLoop().runOnce(0);
  // One pass has replayed one batch of 64 frames. Quitting stops the other 936, yet the command
  // still gets a reply with the counts so far.
  commands.quit();
  system.advance(1);
  EXPECT_EQ(reply, counts(64, 64));
  EXPECT_TRUE(commands.finished());
}

TEST_F(CommandsTest, ACommandThatRunsOutOfMemoryAnywhereGetsItsOneReplyInTheOperatorsWords) {
  Sflow::Status& status = *theSwitch.models().status;
  status.runIntfForPollingIs(et1, true);
  // The long names do not fit in a string's own buffer, so copying them allocates and gives the
  // status more places to fail.
  for (const char* name : {"default", "a VRF with a long name"}) {
    const auto vrf = status.sflowVrfStatusIs(name);
    vrf->srcIpAddrIs(Pexon::IpAddr("192.0.2.1"));
    vrf->collectorIpAndPortIs("a collector with a long name", {Pexon::IpAddr("192.0.2.10"), 6343});
    vrf->collectorIp6AndPortIs("2001:db8::10", {Pexon::Ip6Addr("2001:db8::10"), 6343});
  }
  // Nobody reads the port: what the agent allocates for a frame is not the host's.
  recorder.notifierIs(nullptr);
  constexpr int frames = 200;
  const std::string replay = replayOfMany(frames);
  // The refusals quote the file's path, which begins at the first slash of the line.
  const std::string path = replay.substr(replay.find('/'));
  struct Case {
    std::string line;
    std::string refusal;
  };
  // Memory may run short for one allocation, anywhere; or for good, once the command is under way
  // or from the reading of its line on, until its reply has been given.
  enum Shortage : U8 { oneAllocation, onceUnderWay, fromTheLine };
  for (const Shortage shortage : {oneAllocation, onceUnderWay, fromTheLine}) {
    for (const auto& [line, refusal] :
         {Case{"status", "out of memory while writing the status"},
          Case{replay, "out of memory while replaying( " + path + " after [0-9]+ frames?)?"},
          Case{R"({"sflow": )",
               "syntax error .*|out of memory while (parsing the command|applying the patch)"},
          Case{"nonsense", "expected a JSON object.*|out of memory while reading the command"}}) {
      // The reply when memory is plentiful, fetched before a rule is armed. A run that gets
      // through despite a failure is measured against it.
      const Json whole = line == replay ? counts(frames, 0) : run(line);
      // Collects the different errors, so the replay can be checked for having failed at its start
      // as well as at its end.
      std::set<std::string> refusals;
      // Fails the first allocation, then the second, and so on, which visits each in turn. If a
      // command makes 40 in all, number 41 is never reached; the reply must then be whole, and the
      // search ends.
      for (failingAllocation = 1;; ++failingAllocation) {
        SCOPED_TRACE(line + ", shortage " + std::to_string(shortage) + " from allocation " +
                     std::to_string(failingAllocation));
        std::vector<std::string> replies;
        // Reset after the trace's text has been built, so that the test's own strings are not
        // counted.
        allocationsSinceArmed = 0;
        lasting = shortage != oneAllocation;
        if (shortage != onceUnderWay) Testing::allocationRuleIs(failsByNumber);
        commands.run(line, [&replies](const std::string& text) {
          Testing::allocationRuleIs(nullptr);
          replies.push_back(text);
          return true;
        });
        // Armed only after run() has returned, so the reading of the line is spared and the
        // shortage begins with the work in the loop.
        if (shortage == onceUnderWay) Testing::allocationRuleIs(failsByNumber);
        system.advance(0);
        Testing::allocationRuleIs(nullptr);
        ASSERT_THAT(replies, testing::SizeIs(1));
        const Json reply = Json::parse(replies[0]);
        if (allocationsSinceArmed < failingAllocation) {
          EXPECT_EQ(reply, whole);
          break;
        }
        // A failure may be absorbed, with the full reply given all the same; that is as good as a
        // refusal in the expected words.
        if (reply == whole) continue;
        const std::string text = reply.value("error", "");
        ASSERT_THAT(text, testing::MatchesRegex(refusal));
        refusals.insert(text);
        // After a refusal the next command has to be welcome, or one shortage would block all that
        // follow.
        ASSERT_TRUE(commands.ready());
      }
      if (line == replay) {
        // As the counts are written, and while the file is opened; and where nothing more can be
        // said, in the words made in advance.
        const std::string prefix = "out of memory while replaying " + path + " after ";
        EXPECT_TRUE(refusals.contains(prefix + "200 frames"));
        EXPECT_EQ(refusals.contains(prefix + "0 frames"), shortage == oneAllocation);
        EXPECT_EQ(refusals.contains("out of memory while replaying"), shortage == fromTheLine);
      }
    }
  }
}

TEST_F(CommandsTest, AReplayShortOfMemoryForABatchCountsOnlyTheFramesOfTheBatchesBeforeIt) {
  recorder.notifierIs(nullptr);
  // The 100th frame, in the second batch, is the first to need more room than its buffer has.
  std::string capture = pcapHeader();
  // Batches hold 64 frames, so the second runs from the 65th to the 128th. The 35 frames ahead of
  // the large one in that batch are not counted, and the error says 64, not 99.
  for (int i = 0; i < 200; ++i) capture += pcapRecord(i == 99 ? patternFrame(9000) : frame);
  const std::string line = replayOf(capture);
  // The room for that frame, and nothing as large as the file's reading buffer.
  Testing::allocationRuleIs(
      [](size_t bytes) { return bytes >= 9000 && bytes < size_t{16} * 1024; });
  const Json reply = run(line);
  Testing::allocationRuleIs(nullptr);
  EXPECT_EQ(reply.value("error", ""),
            "out of memory while replaying " + line.substr(line.find('/')) + " after 64 frames");
  // The same line succeeds once memory is back, so the failed attempt left nothing behind that
  // hinders the next.
  EXPECT_EQ(run(line), counts(200, 0));
}

// The missing file has to win over the shortage: an answer about memory would send the operator
// after the wrong cause.
TEST_F(CommandsTest, AReplayOfAFileThatIsNotThereIsRefusedAsSuchWhileMemoryIsShort) {
  // Too short of memory to read a file, not to say that it is missing.
  Testing::allocationRuleIs([](size_t bytes) { return bytes >= size_t{16} * 1024; });
  const Json reply = run("replay Ethernet1 /nowhere");
  Testing::allocationRuleIs(nullptr);
  EXPECT_EQ(reply.value("error", ""), "/nowhere: No such file or directory");
}

}  // namespace
}  // namespace Host
