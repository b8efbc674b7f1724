// The host through one whole session, with one of its allocations failing: the first, then the
// second, and so on, or every so many to reach all the places that allocate. Then through a longer
// session with a shortage that lasts: from the Nth allocation, or the Nth call that makes a
// descriptor, every one fails for a count or for a time, and then they succeed again.

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "tests/EndToEnd/HostFixture.h"
#include "tests/Support/Cable.h"
#include "tests/Support/PrivateNetwork.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;

/// The lines of the session, each sent once the one before has its reply.
const std::vector<std::string> session = {
    "status",
    R"({"sflow": {"sampleRate": 2, "pollingInterval": 2}})",
    "replay Ethernet1 frames.pcap",
    R"({"sflow": {"enabled": false}})",
    R"({"sflow": {"enabled": true}})",
    "status",
    "quit",
};

/// How the host may refuse a line that it could not read or parse.
const std::string unreadLine = "reading the command|parsing the command";

/// What each line may be answered with: its result, or a refusal for want of memory, or of
/// descriptors when `descriptorsShort` (in the system's words). `enabled` is what the patches that
/// were taken have left sflow.enabled at.
bool answers(const std::string& line, const Json& reply, bool enabled,
             bool descriptorsShort = false) {
  if (!reply.is_object()) return false;
  if (descriptorsShort && reply.contains("error") && reply["error"].is_string() &&
      reply["error"].get<std::string>().ends_with(": Too many open files")) {
    return true;
  }
  if (reply.contains("error")) {
    std::string refusals = unreadLine;
    if (line == "status") refusals += "|writing the status";
    if (line.starts_with("{")) refusals += "|applying the patch";
    // The words made in advance, where those that name the file find no room.
    if (line.starts_with("replay")) refusals += "|replaying( frames\\.pcap after [0-9]+ frames?)?";
    return reply["error"].is_string() &&
           std::regex_match(reply["error"].get<std::string>(),
                            std::regex("out of memory while (" + refusals + ")"));
  }
  // A host whose agent could not start, or take up its work again, must say so and end, not go on
  // as if nothing had happened.
  if (line == "status") {
    return reply.contains("hwConfig") && reply.contains("status") &&
           reply["status"].value("active", !enabled) == enabled;
  }
  if (line.starts_with("replay")) return reply.contains("frames") && reply.contains("sampled");
  return reply == Json{{"ok", true}};
}

/// More than the session's notices on standard error, which are each said at most once a second.
constexpr size_t mostErrorBytes = size_t{16} * 1024;
/// Some ten times what a session takes.
constexpr auto longestRun = 20s;
/// What timeout(1) exits with when it has killed the command with SIGKILL.
constexpr int killedByTimeout = 128 + SIGKILL;
/// A quit that is refused is sent again.
constexpr int mostQuits = 3;
/// A shortage of a count ends with the calls that it fails, which the host makes as it tries again
/// and as it answers. One that needs more calls than that makes in this time is left to the quit.
constexpr auto mostShortage = 10s;

/// One run of the session, and what went wrong in it; empty when nothing did.
struct Outcome {
  unsigned long failing = 0;
  int exitStatus = 0;
  std::vector<std::string> replies;
  /// Every line had its reply, the last one to quit.
  bool answered = false;
  std::string errors;
  std::string trace;
  std::string fault;
  /// What shows the fault, such as how late a reply came.
  std::string detail;
  /// The host made too few calls to use up the count of a shortage.
  bool outlasted = false;
  /// How long after the shortage's end every port was sampled for every collector.
  std::chrono::steady_clock::duration resampledAfter{};
};

/// The last line of standard error, without its line feed.
std::string lastLineOf(const std::string& errors) {
  const std::string lines = errors.ends_with('\n') ? errors.substr(0, errors.size() - 1) : errors;
  return lines.substr(lines.rfind('\n') + 1);
}

/// What the end of a run tells of a fault, if anything.
std::string faultOf(const Outcome& run) {
  if (run.errors.find("terminate") != std::string::npos) return "says terminate";
  if (run.exitStatus == killedByTimeout) return "is killed at the time limit, hanging or spinning";
  if (run.exitStatus != 0 && run.exitStatus != 1) {
    return "exits with " + std::to_string(run.exitStatus);
  }
  if (run.errors.size() > mostErrorBytes) return "writes a flood to standard error";
  // A call that made no descriptor, its failure unchecked, and the descriptor used all the same.
  if (run.errors.find("Bad file descriptor") != std::string::npos) {
    return "uses a descriptor that it never made";
  }
  if (run.exitStatus == 0 && !run.answered) return "exits 0 before the quit";
  if (run.exitStatus == 1) {
    const std::string lastLine = lastLineOf(run.errors);
    if (!lastLine.starts_with("sflow-host: ")) return "exits 1 without saying why";
    // The name of an exception says neither what failed nor why.
    if (lastLine.starts_with("sflow-host: std::")) return "exits 1 naming only an exception";
    if (run.replies.empty() && std::ranges::count(run.errors, '\n') != 1) {
      return "fails to start with more than one line";
    }
  }
  return {};
}

/// A host that runs with the allocator of the test preloaded, in a private network where "near" is
/// cabled to "far" in the namespace "red", and with frames to replay.
class PreloadedHost : public HostFixture {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an allocator preloaded beside the sanitizers' does not work";
#endif
    if (const std::string why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    layVethPair();
    std::string capture = pcapHeader();
    for (size_t size = 60; size < 80; ++size) capture += pcapRecord(Frame{.size = size}.bytes());
    directory.write("frames.pcap", capture);
  }
};

class FailedAllocation : public PreloadedHost {
 protected:
  void SetUp() override {
    PreloadedHost::SetUp();
    if (IsSkipped()) return;
    // Sends fail: the private network has no route there.
    state["sflow"]["vrfs"]["default"]["collectors"] = {{"198.51.100.9", 6343}};
    state["interfaces"] = R"({"Ethernet1": {"ifIndex": 1, "device": "far", "netns": "red"},
                              "Ethernet2": {"ifIndex": 2, "device": "near"}})"_json;
    directory.write("state.json", state.dump());
  }

  /// Runs the session with the allocation of that number failing, or none for 0.
  Outcome runSession(unsigned long failing, const std::string& countFile = "") const {
    Outcome run{.failing = failing};
    const TemporaryDirectory files;
    const std::string trace = (files.path() / "trace").string();
    // Only the host is preloaded, and a host that hangs or spins is killed.
    std::string command = "LD_PRELOAD='" FAIL_ONE_ALLOCATION "' FAILED_ALLOCATION_TRACE='" + trace +
                          "' FAIL_ALLOCATION=" + std::to_string(failing);
    if (!countFile.empty()) command += " ALLOCATIONS_COUNTED_IN='" + countFile + "'";
    Process host("timeout -s KILL " + std::to_string(longestRun.count()) + " sh -c \"" + command +
                     " exec " + program + " state.json\"",
                 directory.path());
    std::string said;
    try {
      int quits = 0;
      bool enabled = true;
      for (size_t next = 0; next < session.size();) {
        const std::string& line = session[next];
        host.writeLine(line);
        run.replies.push_back(host.readLine());
        // The session goes on after a wrong reply, which is told as the run's fault.
        const Json reply = Json::parse(run.replies.back(), nullptr, false);
        if (said.empty() && (reply.is_discarded() || !answers(line, reply, enabled))) {
          said = "answers " + line + " with " + run.replies.back().substr(0, 120);
        }
        if (line.starts_with("{") && reply == Json{{"ok", true}}) {
          enabled = Json::parse(line)["sflow"].value("enabled", enabled);
        }
        if (line != "quit" || !reply.contains("error") || ++quits == mostQuits) ++next;
      }
      run.answered = run.replies.back() == R"({"ok":true})";
    } catch (const std::runtime_error& failure) {
      if (said.empty() && std::string(failure.what()).starts_with("gave up")) {
        said = "gives no reply in a minute";
      }
    }
    try {
      run.exitStatus = host.exitStatus();
    } catch (const std::runtime_error&) {
      run.exitStatus = -1;
      if (said.empty()) said = "does not end in a minute";
    }
    run.errors = host.errors();
    run.trace = files.read("trace");
    run.fault = said.empty() ? faultOf(run) : said;
    return run;
  }
};

/// The function at an offset in a file, as addr2line names it; empty if it cannot.
std::string functionAt(const std::string& file, const std::string& offset) {
  const std::string command = "addr2line -f -C -e '" + file + "' " + offset + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> output(popen(command.c_str(), "r"), pclose);
  std::array<char, 4096> name{};
  if (!output || std::fgets(name.data(), name.size(), output.get()) == nullptr) return {};
  std::string function(name.data());
  if (function.ends_with('\n')) function.pop_back();
  return function == "??" ? std::string() : function;
}

/// Where the first failing call was, as the frames of the host's own code: each is
/// "FILE(SYMBOL+OFFSET)[ADDRESS]", and named by its function where the trace has no symbol.
std::string placeOf(const std::string& trace) {
  static const std::regex frameForm(R"((.*)\(([^+)]*)\+(0x[0-9a-f]+)\)\[.*)");
  std::string place;
  std::istringstream frames(trace);
  for (std::string frame; std::getline(frames, frame) && place.size() < 2400;) {
    if (frame.find("FailOneAllocation") != std::string::npos) continue;
    if (frame == "aborted at") {
      place += "\n  aborted at:";
      continue;
    }
    std::smatch parts;
    std::string function;
    if (std::regex_match(frame, parts, frameForm)) {
      int status = 0;
      std::unique_ptr<char, void (*)(void*)> demangled(
          abi::__cxa_demangle(parts[2].str().c_str(), nullptr, nullptr, &status), std::free);
      function = parts[2].length() == 0 ? functionAt(parts[1], parts[3])
                 : status == 0          ? demangled.get()
                                        : parts[2].str();
      // Without its parameters, which the frame of the caller shows well enough.
      function = std::regex_replace(function, std::regex(R"(\(anonymous namespace\))"), "{}");
      function = std::filesystem::path(parts[1].str()).filename().string() + ": " +
                 function.substr(0, function.find('(')).substr(0, 140);
    }
    place += "\n    " + (function.empty() ? frame : function);
  }
  return place;
}

/// The first three frames of the host's own code where the first call failed.
std::string shortPlaceOf(const std::string& trace) {
  std::istringstream frames(placeOf(trace));
  std::string place;
  int taken = 0;
  for (std::string frame; taken < 3 && std::getline(frames, frame);) {
    if (frame.find("aborted at") != std::string::npos) break;
    if (frame.empty() || frame.find("libstdc++") != std::string::npos ||
        frame.find("libc.so") != std::string::npos) {
      continue;
    }
    place += (taken++ == 0 ? "" : " <- ") + frame.substr(frame.find_first_not_of(' '));
  }
  return place;
}

unsigned long fromEnvironment(const char* name, unsigned long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::stoul(value) : otherwise;
}

/// Calls `run` with 0 to count - 1, ALLOCATION_SWEEP_JOBS at a time.
void inParallel(size_t count, const std::function<void(size_t)>& run) {
  std::atomic<size_t> next = 0;
  std::vector<std::thread> workers;
  for (unsigned long worker = fromEnvironment("ALLOCATION_SWEEP_JOBS", 16); worker > 0; --worker) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < count;) run(i);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

/// Adds the runs' exit statuses to the figures, and returns the faults found, each with the runs
/// that show it and what the first of them replied and said; empty when there are none.
std::string summary(const std::vector<Outcome>& runs, std::ostream& figures) {
  std::map<int, int> exits;
  std::map<std::string, std::vector<const Outcome*>> faults;
  for (const Outcome& each : runs) {
    ++exits[each.exitStatus];
    if (!each.fault.empty()) faults[each.fault].push_back(&each);
  }
  for (const auto& [status, count] : exits) figures << ' ' << count << " exited " << status << ';';
  std::vector<std::chrono::steady_clock::duration> resampled;
  for (const Outcome& each : runs) {
    if (each.resampledAfter.count() != 0) resampled.push_back(each.resampledAfter);
  }
  if (!resampled.empty()) {
    std::ranges::sort(resampled);
    const auto milliseconds = [](auto time) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
    };
    figures << " every port sampled again for every collector in " << resampled.size() << " runs, "
            << milliseconds(resampled[resampled.size() / 2]) << " ms after the end ("
            << milliseconds(resampled.back()) << " ms at most);";
  }
  if (const auto outlasted = std::ranges::count(runs, true, &Outcome::outlasted); outlasted > 0) {
    figures << ' ' << outlasted << " with too few calls in " << mostShortage.count()
            << " s to end the shortage;";
  }
  // Why the host gave up, which it may where it cannot go on with its state whole.
  std::map<std::string, int> reasons;
  for (const Outcome& each : runs) {
    if (each.exitStatus != 1 || each.errors.empty()) continue;
    const std::string reason = std::regex_replace(
        std::regex_replace(lastLineOf(each.errors), std::regex("/tmp/sflow-test-[^/]+/"), "DIR/"),
        std::regex("[0-9]+"), "N");
    // Those that had answered a line gave up their work under way, not their start.
    ++reasons[(each.replies.empty() ? "" : "after a reply: ") + reason.substr(0, 120)];
  }
  for (const auto& [reason, count] : reasons) figures << "\n  " << count << " exited 1: " << reason;
  // Where the failure was that ended a host after a reply: the host may have been right to end.
  std::map<std::string, int> places;
  for (const Outcome& each : runs) {
    if (each.exitStatus == 1 && !each.replies.empty() && each.fault.empty()) {
      ++places[shortPlaceOf(each.trace)];
    }
  }
  for (const auto& [place, count] : places) {
    figures << "\n    " << count << " of them failing in " << place;
  }
  std::ostringstream found;
  for (const auto& [fault, those] : faults) {
    found << "\n" << those.size() << " runs " << fault << ", failing from";
    for (size_t i = 0; i < those.size() && i < 12; ++i) found << ' ' << those[i]->failing;
    const Outcome& first = *those.front();
    if (!first.detail.empty()) found << "\n  " << first.detail;
    found << "\n  replies:";
    for (size_t i = 0; i < first.replies.size(); ++i) {
      if (i < 12 || i + 1 == first.replies.size()) found << ' ' << first.replies[i].substr(0, 80);
    }
    found << "\n  errors: " << first.errors.substr(0, 400)
          << "\n  allocation:" << placeOf(first.trace);
  }
  return found.str();
}

TEST_F(FailedAllocation, EachOfTheSessionsAllocationsMayFailAndTheHostAnswersAndEndsAsItShould) {
  // Frames for both ports all the while.
  const Cable toFar("near");
  const Cable toNear("far", "red");
  std::atomic<bool> done = false;
  std::thread traffic([&] {
    for (size_t size = 64; !done; size = size == 200 ? 64 : size + 1) {
      toFar.send(Frame{.size = size}.bytes());
      toNear.send(Frame{.size = size}.bytes());
      std::this_thread::sleep_for(2ms);
    }
  });

  const std::string countFile = (directory.path() / "count").string();
  const Outcome whole = runSession(0, countFile);
  ASSERT_EQ(whole.fault, "") << whole.errors;
  ASSERT_EQ(whole.exitStatus, 0);
  ASSERT_EQ(whole.replies.size(), session.size());
  for (const std::string& reply : whole.replies) EXPECT_EQ(reply.find("error"), reply.npos);
  const unsigned long allocations = std::stoul(directory.read("count"));

  // The count varies from run to run with the frames and the timing, so the sweep goes on a little
  // beyond it. About 300 runs reach every part of the session in under a minute;
  // ALLOCATION_SWEEP_STRIDE=1 fails every allocation in turn, from ALLOCATION_SWEEP_START, with
  // ALLOCATION_SWEEP_JOBS hosts at a time.
  const unsigned long last = allocations + allocations / 20;
  const unsigned long stride = fromEnvironment("ALLOCATION_SWEEP_STRIDE", last / 300 + 1);
  std::vector<unsigned long> failing;
  for (unsigned long n = fromEnvironment("ALLOCATION_SWEEP_START", 1); n <= last; n += stride) {
    failing.push_back(n);
  }

  std::vector<Outcome> runs(failing.size());
  inParallel(runs.size(), [&](size_t i) { runs[i] = runSession(failing[i]); });
  done = true;
  traffic.join();

  std::ostringstream figures;
  figures << allocations << " allocations in the session; " << runs.size() << " runs, one in "
          << stride << ";";
  const std::string found = summary(runs, figures);
  std::cout << figures.str() << '\n';
  EXPECT_EQ(found, "") << figures.str();
}

/// A kind of shortage that lasts: of memory or of descriptors, for a count of calls or for a time.
struct Shortage {
  std::string of;
  unsigned long count = 0;
  std::chrono::milliseconds time{0};
  /// The runs of the stride that CI takes.
  unsigned long points = 0;

  std::string name() const {
    return of + ", " +
           (time.count() != 0 ? std::to_string(time.count()) + " ms" : std::to_string(count));
  }

  std::string settings(unsigned long from) const {
    return "SHORTAGE_OF=" + of + " SHORTAGE_FROM=" + std::to_string(from) +
           (time.count() != 0 ? " SHORTAGE_MILLISECONDS=" + std::to_string(time.count())
                              : " SHORTAGE_COUNT=" + std::to_string(count));
  }
};

/// Some 130 runs, which take under a minute on 8 cores. The long shortages get few: each of their
/// runs takes its time.
const std::vector<Shortage> shortages = {
    {"memory", 1, 0ms, 32},      {"memory", 4, 0ms, 16},       {"memory", 64, 0ms, 12},
    {"memory", 0, 5ms, 12},      {"memory", 0, 200ms, 8},      {"memory", 0, 2000ms, 3},
    {"descriptors", 1, 0ms, 16}, {"descriptors", 4, 0ms, 8},   {"descriptors", 64, 0ms, 6},
    {"descriptors", 0, 5ms, 8},  {"descriptors", 0, 200ms, 6}, {"descriptors", 0, 2000ms, 3},
};

/// The shortages that SHORTAGE_SWEEP_KINDS names, such as "memory:4,descriptors:200ms", with the
/// runs that CI gives them, or 8; all without it.
std::vector<Shortage> chosenShortages() {
  const char* chosen = std::getenv("SHORTAGE_SWEEP_KINDS");
  if (chosen == nullptr) return shortages;
  std::vector<Shortage> those;
  std::istringstream names(chosen);
  for (std::string name; std::getline(names, name, ',');) {
    const size_t colon = name.find(':');
    const std::string amount = name.substr(colon + 1);
    Shortage kind{.of = name.substr(0, colon), .points = 8};
    if (amount.ends_with("ms")) {
      kind.time = std::chrono::milliseconds(std::stoul(amount));
    } else {
      kind.count = std::stoul(amount);
    }
    const auto known = std::ranges::find_if(shortages, [&](const Shortage& each) {
      return each.of == kind.of && each.count == kind.count && each.time == kind.time;
    });
    if (known != shortages.end()) kind.points = known->points;
    those.push_back(kind);
  }
  return those;
}

const std::string enabling = R"({"sflow": {"enabled": true}})";

/// The lines sent before the run waits for the shortage to be over, each once the one before has
/// its reply. One moves Ethernet3 from its device to one in the namespace.
const std::vector<std::string> lastingSession = {
    "status",
    R"({"sflow": {"sampleRate": 4, "pollingInterval": 2}})",
    "replay Ethernet1 frames.pcap",
    R"({"interfaces": {"Ethernet3": {"device": "far2", "netns": "red"}}})",
    R"({"sflow": {"enabled": false}})",
    enabling,
    "status",
};

constexpr U32 ports = 3;
/// Once memory is back, every line has had its reply and quit signals are obeyed within this.
constexpr auto recovery = 2s;
/// Every port samples and every collector receives within this: it takes the recovery and the
/// second in which the agent sends what it has.
constexpr auto resampling = 4s;
constexpr auto longestLastingRun = 25s;

using Clock = std::chrono::steady_clock;

/// Where the traffic's frames carry the time at which they were sent.
constexpr size_t stampAt = 14;

std::vector<U8> stampedFrame(size_t size) {
  std::vector<U8> bytes = Frame{.size = size}.bytes();
  const Clock::rep now = Clock::now().time_since_epoch().count();
  std::memcpy(bytes.data() + stampAt, &now, sizeof now);
  return bytes;
}

/// When the sampled frame was sent, if it is of the traffic and was sent before `arrival`.
std::optional<Clock::time_point> sentAt(const FlowSample& sample, Clock::time_point arrival) {
  Clock::rep stamp = 0;
  if (!sample.header || sample.header->bytes.size() < stampAt + sizeof stamp) return {};
  std::memcpy(&stamp, sample.header->bytes.data() + stampAt, sizeof stamp);
  const Clock::time_point sent{Clock::duration(stamp)};
  if (stamp <= 0 || sent > arrival) return {};
  return sent;
}

/// Whether a process has ended, though it may not be waited for yet.
bool hasEnded(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string pid;
  std::string command;
  char state = 'Z';
  stat >> pid >> command >> state;
  return !stat || state == 'Z' || state == 'X';
}

std::string secondsOf(Clock::duration time) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(time).count()) +
         " ms";
}

/// A collector, and what it received when.
struct Receiving {
  std::string name;
  Collector collector;
  std::vector<std::pair<Clock::time_point, Datagram>> received;
};

/// One run of the lasting session: the host, its collectors, and what the library tells of the
/// shortage.
class LastingRun {
 public:
  LastingRun(Outcome& outcome, Process& host, std::vector<Receiving>& collectors,
             std::filesystem::path told, bool descriptorsShort)
      : outcome_(outcome),
        host_(host),
        collectors_(collectors),
        told_(std::move(told)),
        descriptorsShort_(descriptorsShort) {}

  /// Sends a line and checks its reply; returns false when the session cannot go on. A line sent
  /// once the shortage is over, when `fullReply`, must be carried out.
  bool send(const std::string& line, bool fullReply = false) {
    readTold();
    fullReply = fullReply && ended_.has_value();
    const Clock::time_point sent = Clock::now();
    try {
      host_.writeLine(line);
    } catch (const std::runtime_error&) {
      return false;
    }
    const std::optional<std::string> text = awaitReply(sent);
    if (!text) {
      if (!hasEnded(host_.pid())) faultOnce("gives no reply to " + line + " in time", "");
      return false;
    }
    outcome_.replies.push_back(*text);
    const Json reply = Json::parse(*text, nullptr, false);
    if (!answers(line, reply, enabled_, descriptorsShort_) ||
        (fullReply && reply.contains("error"))) {
      faultOnce("answers " + line + " with " + text->substr(0, 120), "");
    }
    if (reply == Json{{"ok", true}} && line.starts_with("{")) {
      const Json patch = Json::parse(line);
      if (patch.contains("sflow") && patch["sflow"].contains("enabled")) {
        const bool enabled = patch["sflow"]["enabled"];
        enablings_ += enabled && !enabled_ ? 1 : 0;
        enabled_ = enabled;
      }
    }
    return true;
  }

  /// Waits for the shortage to be over, sampling enabled, and a status answered; checks that every
  /// port is sampled again for every collector. Returns false when the session cannot go on.
  bool recover() {
    readTold();
    const bool begunBefore = begun_.has_value();
    Clock::time_point end = Clock::now();
    if (begun_) {
      // The host calls again as it tries again, or as it answers.
      for (auto since = Clock::now(), asked = since - 1s; !ended_; pump(), readTold()) {
        if (Clock::now() - since > mostShortage) {
          outcome_.outlasted = true;
          return false;
        }
        if (Clock::now() - asked < 200ms) continue;
        asked = Clock::now();
        if (!send("status")) return false;
      }
      end = *ended_;
    }
    while (Clock::now() < end) pump();
    if (!enabled_ && !send(enabling, true)) return false;
    if (!send("status", true)) return false;
    if (!resampled(end)) return false;
    // A shortage that began only now has yet to be recovered from.
    readTold();
    return begunBefore || !begun_ || recover();
  }

  /// Ends the host with a quit, or with SIGHUP, and checks that it ends in time.
  void end(bool hangUp) {
    Clock::time_point asked = Clock::now();
    if (hangUp) {
      kill(host_.pid(), SIGHUP);
    } else {
      for (int quits = 0; quits < mostQuits; ++quits) {
        if (!send("quit")) break;
        asked = Clock::now();
        if (!Json::parse(outcome_.replies.back(), nullptr, false).contains("error")) {
          outcome_.answered = true;
          break;
        }
      }
    }
    try {
      outcome_.exitStatus = host_.exitStatus();
    } catch (const std::runtime_error&) {
      outcome_.exitStatus = -1;
      faultOnce("does not end in a minute", "");
    }
    readTold();
    const Clock::time_point from = ended_ && *ended_ > asked ? *ended_ : asked;
    if (Clock::now() - from > recovery + 100ms) {
      faultOnce(std::string("does not end in time after ") + (hangUp ? "SIGHUP" : "quit"),
                "after " + secondsOf(Clock::now() - from));
    }
    outcome_.answered = outcome_.answered || hangUp;
  }

  /// Checks what the collectors received: no datagram sequence number repeated without an
  /// enabling.
  void checkSequences() {
    for (Receiving& receiving : collectors_) {
      std::map<std::string, U32> last;
      int restarts = 0;
      for (const auto& [when, datagram] : receiving.received) {
        const std::string agent =
            datagram.agentAddress.stringValue() + "/" + std::to_string(datagram.subAgentId);
        const auto [previous, first] = last.try_emplace(agent, datagram.sequenceNumber);
        if (!first && datagram.sequenceNumber <= previous->second) ++restarts;
        previous->second = datagram.sequenceNumber;
      }
      if (restarts > enablings_) {
        faultOnce("repeats datagram sequence numbers for the " + receiving.name + " collector",
                  std::to_string(restarts) + " restarts with " + std::to_string(enablings_) +
                      " enablings");
      }
    }
  }

  void faultOnce(const std::string& fault, const std::string& detail) {
    if (!outcome_.fault.empty()) return;
    outcome_.fault = fault;
    outcome_.detail = detail;
  }

 private:
  /// Takes what the collectors have received.
  void pump() {
    for (Receiving& receiving : collectors_) {
      try {
        for (Datagram& datagram : receiving.collector.take()) {
          receiving.received.emplace_back(Clock::now(), std::move(datagram));
        }
      } catch (const MalformedDatagram& malformed) {
        faultOnce("sends a malformed datagram", malformed.what());
      }
    }
    std::this_thread::sleep_for(2ms);
  }

  /// Reads what the library has told of the shortage.
  void readTold() {
    std::ifstream told(told_);
    std::string word;
    for (Clock::rep time = 0; told >> word >> time;) {
      (word == "begun" ? begun_ : ended_) = Clock::time_point(Clock::duration(time));
    }
  }

  /// The reply to a line sent then: due within the recovery of the line or of the shortage's end,
  /// whichever is later. Nothing if none came in time.
  std::optional<std::string> awaitReply(Clock::time_point sent) {
    for (;; pump()) {
      if (host_.unreadOutput().find('\n') != std::string::npos) return host_.readLine();
      readTold();
      const Clock::time_point now = Clock::now();
      Clock::time_point due = sent + recovery;
      if (begun_ && !ended_) due = std::max(due, now + recovery);
      if (ended_) due = std::max(due, *ended_ + recovery);
      if (now > std::min(due, sent + longestLastingRun) || hasEnded(host_.pid())) {
        // What came just before the end.
        if (host_.unreadOutput().find('\n') != std::string::npos) return host_.readLine();
        return std::nullopt;
      }
    }
  }

  /// Whether every port is sampled, from frames sent after the end, for every collector.
  bool resampled(Clock::time_point end) {
    const Clock::time_point due = std::max(end, Clock::now()) + resampling;
    std::string missing;
    for (;; pump()) {
      missing.clear();
      for (const Receiving& receiving : collectors_) {
        std::set<U32> sampled;
        for (const auto& [when, datagram] : receiving.received) {
          for (const FlowSample& sample : datagram.flowSamples) {
            const std::optional<Clock::time_point> sent = sentAt(sample, when);
            if (sent && *sent >= end) sampled.insert(sample.sourceId & 0xffffff);
          }
        }
        for (U32 port = 1; port <= ports && missing.empty(); ++port) {
          if (!sampled.contains(port))
            missing =
                "Ethernet" + std::to_string(port) + " for the " + receiving.name + " collector";
        }
      }
      if (missing.empty()) {
        outcome_.resampledAfter = std::max(outcome_.resampledAfter, Clock::now() - end);
        return true;
      }
      if (Clock::now() > due) break;
    }
    faultOnce("does not sample a port again in time after the shortage", missing);
    return false;
  }

  Outcome& outcome_;
  Process& host_;
  std::vector<Receiving>& collectors_;
  std::filesystem::path told_;
  std::optional<Clock::time_point> begun_;
  std::optional<Clock::time_point> ended_;
  bool descriptorsShort_;
  bool enabled_ = true;
  int enablings_ = 0;
};

/// In a private network, where "near" is cabled to "far" and "near2" to "far2", both far ends in
/// the namespace "red": Ethernet1 samples far, Ethernet2 near, and Ethernet3 near2 until it is
/// moved to far2. The VRF "red" sends from the namespace.
class LastingShortage : public PreloadedHost {
 protected:
  void SetUp() override {
    PreloadedHost::SetUp();
    if (IsSkipped()) return;
    shell(
        "ip link add near2 type veth peer name far2 netns red && ip link set near2 addrgenmode none"
        " && ip -n red link set far2 addrgenmode none && ip link set near2 up"
        " && ip -n red link set far2 up && ip -n red link set lo up");
    state["vrfs"]["red"]["netns"] = "red";
    state["sflow"]["vrfs"]["red"]["switchIpAddr"] = "192.0.2.2";
    state["interfaces"] = R"({"Ethernet1": {"ifIndex": 1, "device": "far", "netns": "red"},
                              "Ethernet2": {"ifIndex": 2, "device": "near"},
                              "Ethernet3": {"ifIndex": 3, "device": "near2"}})"_json;
  }

  /// Runs the session with a shortage from that call on, or none for 0.
  Outcome runSession(const Shortage& kind, unsigned long from, bool hangUp,
                     const std::string& countFile = "") const {
    Outcome run{.failing = from};
    const TemporaryDirectory files;
    std::vector<Receiving> collectors;
    collectors.push_back({.name = "default", .collector = Collector()});
    collectors.push_back({.name = "red", .collector = Collector("127.0.0.1", "red")});
    Json ownState = state;
    for (const Receiving& receiving : collectors) {
      ownState["sflow"]["vrfs"][receiving.name]["collectors"] = {
          {"127.0.0.1", receiving.collector.port()}};
    }
    const std::filesystem::path stateFile = files.write("state.json", ownState.dump());
    std::string command = "LD_PRELOAD='" FAIL_ONE_ALLOCATION "' FAILED_ALLOCATION_TRACE='" +
                          (files.path() / "trace").string() + "' SHORTAGE_TOLD_IN='" +
                          (files.path() / "told").string() + "' " + kind.settings(from);
    if (!countFile.empty()) command += " ALLOCATIONS_COUNTED_IN='" + countFile + "'";
    Process host("timeout -s KILL " + std::to_string(longestLastingRun.count()) + " sh -c \"" +
                     command + " exec " + program + " '" + stateFile.string() + "'\"",
                 directory.path());
    LastingRun session(run, host, collectors, files.path() / "told", kind.of == "descriptors");
    bool going = true;
    for (size_t next = 0; going && next < lastingSession.size(); ++next) {
      going = session.send(lastingSession[next]);
    }
    if (going) going = session.recover();
    session.end(hangUp);
    session.checkSequences();
    run.errors = host.errors();
    run.trace = files.read("trace");
    if (run.fault.empty()) run.fault = faultOf(run);
    return run;
  }
};

TEST_F(LastingShortage, WhatAShortageStoppedIsTakenUpAgainOnceItIsOver) {
  // Frames for every device all the while, each stamped with the time it was sent.
  std::vector<Cable> cables;
  cables.emplace_back("near");
  cables.emplace_back("far", "red");
  cables.emplace_back("near2");
  cables.emplace_back("far2", "red");
  std::atomic<bool> done = false;
  std::thread traffic([&] {
    for (size_t size = 64; !done; size = size == 200 ? 64 : size + 1) {
      for (const Cable& cable : cables) cable.send(stampedFrame(size));
      std::this_thread::sleep_for(5ms);
    }
  });

  const std::string countFile = (directory.path() / "count").string();
  for (const bool hangUp : {false, true}) {
    const Outcome whole = runSession(Shortage{.of = "memory"}, 0, hangUp, countFile);
    ASSERT_EQ(whole.fault, "") << whole.detail << "\n" << whole.errors;
    ASSERT_EQ(whole.exitStatus, 0);
    for (const std::string& reply : whole.replies) EXPECT_EQ(reply.find("error"), reply.npos);
  }
  std::istringstream counts(directory.read("count"));
  std::map<std::string, unsigned long> calls;
  counts >> calls["memory"] >> calls["descriptors"];

  // The counts vary from run to run with the frames and the timing, so each sweep goes on a little
  // beyond them. SHORTAGE_SWEEP_STRIDE=1 starts a shortage at every call in turn, from
  // SHORTAGE_SWEEP_START, for each kind that SHORTAGE_SWEEP_KINDS names.
  struct Planned {
    size_t kind;
    unsigned long from;
    bool hangUp;
  };
  const std::vector<Shortage> kinds = chosenShortages();
  std::vector<Planned> planned;
  std::vector<unsigned long> strides;
  for (size_t kind = 0; kind < kinds.size(); ++kind) {
    const unsigned long last = calls[kinds[kind].of] + calls[kinds[kind].of] / 10 + 2;
    const unsigned long stride =
        fromEnvironment("SHORTAGE_SWEEP_STRIDE", last / kinds[kind].points + 1);
    strides.push_back(stride);
    // Each kind starts elsewhere in the stride, so that together they reach more places.
    unsigned long from = fromEnvironment("SHORTAGE_SWEEP_START", 1 + kind * 7 % stride);
    for (size_t run = 0; from <= last; from += stride, ++run) {
      planned.push_back({kind, from, run % 4 == 3});
    }
  }
  std::vector<Outcome> runs(planned.size());
  inParallel(runs.size(), [&](size_t i) {
    runs[i] = runSession(kinds[planned[i].kind], planned[i].from, planned[i].hangUp);
  });
  done = true;
  traffic.join();

  for (size_t kind = 0; kind < kinds.size(); ++kind) {
    std::vector<Outcome> those;
    for (size_t i = 0; i < runs.size(); ++i) {
      if (planned[i].kind == kind) those.push_back(runs[i]);
    }
    std::ostringstream figures;
    figures << kinds[kind].name() << ": " << calls[kinds[kind].of] << " calls in the session; "
            << those.size() << " runs, one in " << strides[kind] << ";";
    const std::string found = summary(those, figures);
    std::cout << figures.str() << found << '\n';
    EXPECT_EQ(found, "") << figures.str();
  }
}

}  // namespace
}  // namespace Testing
