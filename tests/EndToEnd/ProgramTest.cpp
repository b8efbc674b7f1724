// The host as a program: its command line, its streams, its signals and its installation.

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/EndToEnd/HostFixture.h"
#include "tests/Support/PrivateNetwork.h"

namespace Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;

using Program = HostFixture;

TEST_F(Program, AFailureToStartIsOneLineAndAnExitStatus) {
  directory.write("cut.json", R"({"sflow": )");
  directory.write("odd.json", R"({"sflow": {"colour": 1}})");
  directory.write("device.json",
                  R"({"interfaces": {"Ethernet1": {"ifIndex": 1, "device": "no"}}})");
  for (const char* fifo : {"fifo.json", "fifo.so"}) {
    ASSERT_EQ(mkfifo((directory.path() / fifo).c_str(), S_IRWXU), 0);
  }
  const std::tuple<const char*, int, const char*> cases[] = {
      {"", 2, "STATE.json is required"},
      {"--colour state.json", 2, "--colour"},
      {"--trace SflowSm/10 state.json", 2, "SflowSm/10"},
      {"--trace SflowSm/1,Nope/1 state.json", 2,
       "--trace: 'Nope' is not a trace handle (EthDevPam, SflowAgent, SflowApi"},
      {"absent.json", 2, "absent.json: No such file"},
      {"cut.json", 2, "unexpected end"},
      {"fifo.json", 2, "cannot read fifo.json: not a regular file"},
      {"odd.json", 2, "/sflow/colour"},
      {"--plugin absent.so odd.json", 2, "/sflow/colour"},
      {"device.json", 1, "/interfaces/Ethernet1/device: cannot open no"},
      {"--plugin absent.so state.json", 1, "absent.so"},
      {"--plugin state.json state.json", 1, "cannot load the plug-in"},
      {"--plugin '" PLATFORM_LIBRARY "' state.json", 1, "is not a plug-in"},
      {"--plugin fifo.so state.json", 1, "cannot load the plug-in: fifo.so: not a regular file"},
      {"--plugin '" LATER_PLUGIN "' state.json", 1,
       LATER_PLUGIN " was built against another platform; rebuild it"},
      {"--plugin '" EARLIER_PLUGIN "' state.json", 1,
       EARLIER_PLUGIN " was built against another platform; rebuild it"},
      {"--plugin '" OLDER_PLUGIN "' state.json", 1,
       "undefined symbol: _ZN3Vek14formerFunctionEv; " OLDER_PLUGIN
       " was likely built against another platform; rebuild it"},
      {"--plugin '" KEPT_HANDLE_PLUGIN "' state.json", 1, "is not a plug-in"},
  };
  for (const auto& [arguments, exitStatus, message] : cases) {
    SCOPED_TRACE(arguments);
    launch(program + " " + arguments);
    EXPECT_EQ(host->exitStatus(), exitStatus);
    EXPECT_THAT(host->errors(), AllOf(MatchesRegex("sflow-host: [^\n]*\n"), HasSubstr(message)));
    EXPECT_EQ(host->unreadOutput(), "");
  }
}

TEST_F(Program, AnAgentThatFailsAsItStartsStopsTheHost) {
  // The plug-in has no trace handles of its own.
  launch(program + " --trace Vek/0 --plugin '" START_FAILING_PLUGIN "' state.json");
  EXPECT_EQ(host->exitStatus(), 1);
  EXPECT_EQ(host->errors(),
            "sflow-host: the agent could not start: out of memory in a handler of an alarm of "
            "Tolvo::MountGroup; the agent would not follow the state\n");
  EXPECT_EQ(host->unreadOutput(), "");
}

TEST_F(Program, DescriptorsThatRunOutAsTheStateIsReadAreAFailureToStart) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers open a descriptor to check a type, and take its lack for a fault";
#endif
  // The machine's fault, not the file's. The host takes a few descriptors before, as many as the
  // build needs, and fails to start without them too.
  std::string errors;
  int exitStatus = 0;
  for (int most = 4; most < 16 && errors.find("cannot read") == std::string::npos; ++most) {
    launch("sh -c \"ulimit -n " + std::to_string(most) + "; exec " + program + " state.json\"");
    exitStatus = host->exitStatus();
    errors = host->errors();
  }
  EXPECT_THAT(errors, HasSubstr("cannot read state.json: Too many open files"));
  EXPECT_EQ(exitStatus, 1);
}

TEST_F(Program, EveryFailureToStartForWantOfDescriptorsSaysWhatFailedAndWhy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers open a descriptor to check a type, and take its lack for a fault";
#endif
  // Each step up lets the host get further, until it starts and quits. At the lowest the loader
  // cannot open the host's libraries, and says so itself with its own status.
  constexpr int loaderFailed = 127;
  std::vector<std::string> failures;
  for (int most = 3; most <= 14; ++most) {
    SCOPED_TRACE(most);
    launch("sh -c \"ulimit -n " + std::to_string(most) + "; exec " + program + " state.json\"");
    host->writeLine("quit");
    if (host->exitStatus() == 0) break;
    if (host->exitStatus() == loaderFailed) continue;
    EXPECT_EQ(host->exitStatus(), 1);
    // What failed, what the host was doing, and the system's words.
    EXPECT_THAT(host->errors(),
                MatchesRegex("sflow-host: ([^\n]+ failed while [a-z ]+|cannot read [^\n]+): Too "
                             "many open files\n"));
    failures.push_back(host->errors());
  }
  // The libraries, the namespaces' mounts and the loop's descriptor come before the state file.
  EXPECT_GE(failures.size(), 2U);
}

TEST_F(Program, HelpAndVersionNeedNoState) {
  for (const auto& [option, text] :
       {std::pair(" --help", "--plugin FILE"), std::pair(" --version", "sflow-host ")}) {
    launch(program + option);
    EXPECT_EQ(host->exitStatus(), 0);
    EXPECT_THAT(host->unreadOutput(), HasSubstr(text));
  }
}

TEST_F(Program, ThePluginTracesTheChosenLevelsToStandardError) {
  launch(program + " --trace SflowAgent/0,SflowSm/1-2 state.json");
  EXPECT_EQ(run("quit"), ok);
  EXPECT_EQ(host->exitStatus(), 0);
  EXPECT_THAT(host->errors(), AllOf(MatchesRegex("((SflowAgent/0|SflowSm/[12]) [^\n]*\n)+"),
                                    HasSubstr("SflowConfig::enabled is True"),
                                    HasSubstr("Creating pollerSm for intf: Ethernet1")));
}

TEST_F(Program, ASignalSendsWhatIsBufferedAndEnds) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    start();
    offer(100 + signal);
    kill(host->pid(), signal);
    expectCleanExit();
  }
  EXPECT_THAT(sampledSizes(), ElementsAre(100 + SIGINT, 100 + SIGTERM, 100 + SIGHUP));
}

TEST_F(Program, ASignalEndsALongStart) {
  // Enough routes that the signal comes while the host is still reading them.
  constexpr int routes = 200'000;
  std::string json =
      R"({"interfaces": {"Vlan1": {"ipv4": "10.0.0.1/8"}}, "vrfs": {"default": {"routes": {)";
  for (int i = 0; i < routes; ++i) {
    json += (i == 0 ? "\"11." : ", \"11.") + std::to_string(i >> 16) + '.' +
            std::to_string((i >> 8) & 0xff) + '.' + std::to_string(i & 0xff) +
            R"(/32": [{"address": "10.0.0.2", "interface": "Vlan1"}])";
  }
  directory.write("long.json", json + "}}}}");
  launch(program + " long.json");
  const std::string descriptors = "/proc/" + std::to_string(host->pid()) + "/fd";
  waitUntil("the host reading its state", [&] {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
      if (std::filesystem::read_symlink(entry, error).filename() == "long.json") return true;
    }
    return false;
  });
  kill(host->pid(), SIGTERM);
  expectCleanExit();
}

TEST_F(Program, ASignalEndsAPluginThatNeverFinishesLoading) {
  launch(program + " --plugin '" STUCK_PLUGIN "' state.json");
  const std::string mappings = "/proc/" + std::to_string(host->pid()) + "/maps";
  waitUntil("the host loading the plug-in", [&] {
    std::ostringstream text;
    text << std::ifstream(mappings).rdbuf();
    return text.str().find(STUCK_PLUGIN) != std::string::npos;
  });
  kill(host->pid(), SIGTERM);
  expectCleanExit();
}

TEST_F(Program, AnswersAndEndsWhileItsAgentHasFallenBehind) {
  // Each tick polls every port for every collector, which takes the agent longer than a second.
  constexpr int ports = 4096;
  constexpr int collectors = 250;
  for (int port = 1; port <= ports; ++port) {
    state["interfaces"]["Ethernet" + std::to_string(port)] = {{"ifIndex", port}};
  }
  for (int address = 2; address <= collectors; ++address) {
    collectAt("default", "127.0.0." + std::to_string(address), collector);
  }
  start();
  using Clock = std::chrono::steady_clock;
  // Far more than the host may take, and far less than the time for which it used to stop.
  constexpr auto bound = std::chrono::seconds(15);
  const auto elapsed = [](Clock::time_point since) { return Clock::now() - since; };
  for (int time = 0; time < 3; ++time) {
    const auto asked = Clock::now();
    EXPECT_EQ(status().at("runIntfForPolling").size(), size_t{ports});
    EXPECT_LT(elapsed(asked), bound);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const auto signalled = Clock::now();
  kill(host->pid(), SIGTERM);
  EXPECT_EQ(host->exitStatus(), 0);
  EXPECT_LT(elapsed(signalled), bound);
}

TEST_F(Program, InTheBackgroundOfATerminalItWritesOnWhereTheTerminalWouldStopIt) {
  directory.write("commands", "status\nquit\n");
  // `script` gives the shell a terminal, and `set -m` puts the host in a background job there.
  launch("env SHELL=/bin/sh script -qec 'stty tostop; set -m; " + program +
         " --trace SflowAgent/0 state.json <commands >replies 2>/dev/tty & wait $!; "
         "echo exited $?' /dev/null");
  std::string line;
  while (!(line = host->readLine()).starts_with("exited")) {
  }
  EXPECT_THAT(line, HasSubstr("exited 0"));
  EXPECT_THAT(directory.read("replies"), MatchesRegex("\\{\"status\"[^\n]*\n\\{\"ok\":true\\}\n"));
}

TEST_F(Program, CommandsMayComeFromAFileAndEndAtQuit) {
  directory.write("commands", replayOf({.size = 100}) + "\nquit\n" + replayOf({.size = 101}));
  launch(program + " state.json <commands");
  EXPECT_EQ(host->readLine(), R"({"frames":1,"sampled":1})");
  EXPECT_EQ(host->readLine(), R"({"ok":true})");
  expectCleanExit();
  EXPECT_THAT(sampledSizes(), ElementsAre(100));
}

TEST_F(Program, RunsOnWithoutInput) {
  for (const char* redirection : {"</dev/null", "<&-"}) {
    launch(program + " state.json " + redirection);
    nextCounters(1);
    kill(host->pid(), SIGTERM);
    expectCleanExit();
  }
}

TEST_F(Program, ASignalEndsItWhileItReadsInputThatNeverEnds) {
  // Neither can be watched: the host reads a chunk of it on every pass, and never comes to its end.
  // The file is sparse, and its lines before the zeros are answered all the same.
  const auto endless = directory.write("endless", "status\n");
  std::filesystem::resize_file(endless, std::uintmax_t{20} << 30);
  for (const auto& [redirection, answers] :
       {std::pair("</dev/zero", false), std::pair("<endless", true)}) {
    SCOPED_TRACE(redirection);
    launch(program + " state.json " + redirection);
    if (answers) {
      EXPECT_THAT(host->readLine(), HasSubstr(R"({"status":)"));
    }
    // Before the agent has started, a signal just ends the host.
    nextCounters(1);
    const auto signalled = std::chrono::steady_clock::now();
    kill(host->pid(), SIGTERM);
    expectCleanExit();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
  }
}

TEST_F(Program, SamplesOnWhenNobodyReadsItsReplies) {
  const auto expectToSample = [this](U32 size) {
    constexpr int enoughToFillAPipe = 500;
    for (int i = 0; i < enoughToFillAPipe; ++i) host->writeLine("status");
    host->writeLine(replayOf({.size = size}));
    awaitSample(size);
  };
  start();
  expectToSample(100);
  host->closeOutput();
  expectToSample(101);
  host->writeLine("quit");
  expectCleanExit();

  launch(program + " state.json >&-");
  expectToSample(102);
  host->writeLine("quit");
  expectCleanExit();
}

TEST_F(Program, SamplesOnWhenNobodyReadsItsTraces) {
  constexpr size_t frames = 200;  // Each makes some ten records, which is many times a pipeful.
  launch(program + " --trace '*' state.json 2>&1");
  host->writeLine(replayOf({}, frames));
  waitUntil("every sample", [&] { return sampledSizes().size() == frames; });
  host->closeOutput();
  host->writeLine("quit");
  EXPECT_EQ(host->exitStatus(), 0);
}

TEST_F(Program, InstalledItNeedsNothingOfTheBuildTree) {
  // Naming the component leaves the manifest of a real installation alone.
  shell("'" CMAKE_PROGRAM "' --install '" BUILD_DIRECTORY "' --component Unspecified --prefix '" +
        directory.path().string() + "/prefix' >/dev/null");
  launch("prefix/bin/sflow-host state.json");
  offer(100);
  std::ostringstream mappings;
  mappings << std::ifstream("/proc/" + std::to_string(host->pid()) + "/maps").rdbuf();
  EXPECT_THAT(mappings.str(),
              AllOf(HasSubstr("/sflow/libSflowAgent.so"), Not(HasSubstr(BUILD_DIRECTORY))));
  quit();
  EXPECT_THAT(sampledSizes(), ElementsAre(100));
}

}  // namespace
}  // namespace Testing
