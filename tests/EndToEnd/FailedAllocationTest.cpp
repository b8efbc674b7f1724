// The host through one whole session, with one of its allocations failing: the first, then the
// second, and so on, or every so many to reach all the places that allocate.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <regex>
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

/// What each line may be answered with: its result, or a refusal for want of memory. `enabled` is
/// what the patches that were taken have left sflow.enabled at.
bool answers(const std::string& line, const Json& reply, bool enabled) {
  if (reply.contains("error")) {
    std::string refusals = unreadLine;
    if (line == "status") refusals += "|writing the status";
    if (line.starts_with("{")) refusals += "|applying the patch";
    if (line.starts_with("replay")) refusals += "|replaying frames\\.pcap after [0-9]+ frames?";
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
};

class FailedAllocation : public HostFixture {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an allocator preloaded beside the sanitizers' does not work";
#endif
    if (const std::string why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    layVethPair();
    // Sends fail: the private network has no route there.
    state["sflow"]["vrfs"]["default"]["collectors"] = {{"198.51.100.9", 6343}};
    state["interfaces"] = R"({"Ethernet1": {"ifIndex": 1, "device": "far", "netns": "red"},
                              "Ethernet2": {"ifIndex": 2, "device": "near"}})"_json;
    std::string capture = pcapHeader();
    for (size_t size = 60; size < 80; ++size) capture += pcapRecord(Frame{.size = size}.bytes());
    directory.write("frames.pcap", capture);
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

  static std::string faultOf(const Outcome& run) {
    if (run.errors.find("terminate") != std::string::npos) return "says terminate";
    if (run.exitStatus == killedByTimeout) return "is killed after 20 s, hanging or spinning";
    if (run.exitStatus != 0 && run.exitStatus != 1) {
      return "exits with " + std::to_string(run.exitStatus);
    }
    if (run.errors.size() > mostErrorBytes) return "writes a flood to standard error";
    if (run.exitStatus == 0 && !run.answered) return "exits 0 before the quit";
    if (run.exitStatus == 1) {
      const std::string lastLine =
          run.errors.substr(run.errors.rfind('\n', run.errors.size() - 2) + 1);
      if (!lastLine.starts_with("sflow-host: ")) return "exits 1 without saying why";
      // The name of an exception says neither what failed nor why.
      if (lastLine.starts_with("sflow-host: std::")) return "exits 1 naming only an exception";
      if (run.replies.empty() && std::ranges::count(run.errors, '\n') != 1) {
        return "fails to start with more than one line";
      }
    }
    return {};
  }
};

/// Where the failing allocation was, as the frames of the host's own code.
std::string placeOf(const std::string& trace) {
  std::string place;
  std::istringstream frames(trace);
  for (std::string frame; std::getline(frames, frame) && place.size() < 600;) {
    if (frame.find("FailOneAllocation") == std::string::npos) place += "\n    " + frame;
  }
  return place;
}

unsigned long fromEnvironment(const char* name, unsigned long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::stoul(value) : otherwise;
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
  std::atomic<size_t> next = 0;
  std::vector<std::thread> workers;
  for (unsigned long worker = fromEnvironment("ALLOCATION_SWEEP_JOBS", 16); worker > 0; --worker) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < failing.size();) runs[i] = runSession(failing[i]);
    });
  }
  for (std::thread& worker : workers) worker.join();
  done = true;
  traffic.join();

  std::map<int, int> exits;
  std::map<std::string, std::vector<const Outcome*>> faults;
  for (const Outcome& each : runs) {
    ++exits[each.exitStatus];
    if (!each.fault.empty()) faults[each.fault].push_back(&each);
  }
  std::ostringstream figures;
  figures << allocations << " allocations in the session; " << runs.size() << " runs, one in "
          << stride << ";";
  for (const auto& [status, count] : exits) figures << ' ' << count << " exited " << status << ';';
  std::cout << figures.str() << '\n';

  std::ostringstream found;
  for (const auto& [fault, those] : faults) {
    found << "\n" << those.size() << " runs " << fault << ", failing allocation";
    for (size_t i = 0; i < those.size() && i < 12; ++i) found << ' ' << those[i]->failing;
    const Outcome& first = *those.front();
    found << "\n  replies:";
    for (const std::string& reply : first.replies) found << ' ' << reply.substr(0, 80);
    found << "\n  errors: " << first.errors.substr(0, 400)
          << "\n  allocation:" << placeOf(first.trace);
  }
  EXPECT_TRUE(faults.empty()) << figures.str() << found.str();
}

}  // namespace
}  // namespace Testing
