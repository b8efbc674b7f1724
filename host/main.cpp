#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "Strovane/Plugin.h"
#include "Vek/Error.h"
#include "Vek/Trace.h"
#include "host/Console.h"
#include "host/Refusal.h"
#include "host/Switch.h"
#include "host/TraceWriter.h"

namespace {

constexpr int exitCannotStart = 1;
constexpr int exitBadInput = 2;
/// The agent's tables and the state came apart, as the host has said.
constexpr int exitLostTheState = 1;
/// Each of these acts as `quit`.
constexpr std::array quitSignals = {SIGINT, SIGTERM, SIGHUP};

struct Options {
  std::string plugin;
  std::string trace = "SflowApi/1";
  std::string stateFile;
};

/// A trace setting that names what does not exist is a bad command line.
void checkTrace(const std::function<void()>& check) {
  try {
    check();
  } catch (const Vek::RangeException& failure) {
    throw Host::Refusal("--trace: " + std::string(failure.what()));
  }
}

/// None when the command line asked only for the help or the version, which has been written.
std::optional<Options> parseCommandLine(int argc, char** argv) {
  Options options;
  CLI::App app("Stands in for a switch, and runs the sFlow agent on it.", "sflow-host");
  app.footer(
      "Commands, a line each on standard input:\n"
      "  a JSON merge patch to the state, replay INTERFACE FILE, status, clear, quit");
  app.set_version_flag("--version", "sflow-host " SFLOW_VERSION);
  app.add_option("--plugin", options.plugin, "The agent, if not the one that came with the host")
      ->type_name("FILE");
  app.add_option("--trace", options.trace, "What to trace, such as 'SflowSm/0-2,SflowAgent/*'")
      ->type_name("SETTING")
      ->capture_default_str();
  app.add_option("STATE.json", options.stateFile, "The switch's state")->type_name("")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& request) {
    app.exit(request);
    return std::nullopt;
  } catch (const std::runtime_error& failure) {
    throw Host::Refusal(failure.what());
  }
  checkTrace([&] { Vek::traceSettingIs(options.trace); });
  return options;
}

/// Beside the executable in the build tree, and among the libraries when installed.
std::string findPlugin() {
  constexpr const char* name = "libSflowAgent.so";
  const auto directory = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  if (exists(directory / name)) return directory / name;
  return (directory / SFLOW_BINDIR_TO_PLUGIN_DIR / name).lexically_normal();
}

/// A socket must not take the number of a standard stream that was closed, and get its output.
void fillClosedStreams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) < 0) open("/dev/null", O_RDWR);
  }
}

/// Neither a reader that has gone nor running in the background of a terminal stops the host: there
/// it reads nothing, and writes even to a terminal set to `tostop`. Until the agent is made there
/// is nothing to send, so a signal to quit just exits, even while the state or the plug-in loads.
void handleSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTTIN, SIG_IGN);
  std::signal(SIGTTOU, SIG_IGN);
  for (const int quit : quitSignals) std::signal(quit, [](int) { _exit(EXIT_SUCCESS); });
}

/// From now on a signal to quit only makes the returned descriptor readable. Where no descriptor
/// can be had, the signals go on ending the host at once, and the start fails.
Vek::Descriptor takeOverSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int quit : quitSignals) sigaddset(&signals, quit);
  Vek::Descriptor descriptor(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!descriptor) throw Vek::ErrnoException(errno, "signalfd");
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  return descriptor;
}

/// What the host is doing, to name what failed for want of memory.
const char* doing = "reading the command line";

/// Signals are watched first: the agent's start may take long, and it may fall behind at once.
/// They stay watched, so that each is obeyed whatever came of the last. Returns whether the host
/// stopped because the agent could not start; raises Host::Unrecoverable where a command left the
/// agent at odds with the state.
bool serve(Host::Switch& theSwitch, const Vek::Descriptor& signals) {
  Vek::EventLoop& loop = Vek::eventLoop();
  Host::Commands commands(theSwitch);
  const Vek::DescriptorWatch signalWatch(signals.get(), EPOLLIN, [&] {
    signalfd_siginfo signal{};
    while (read(signals.get(), &signal, sizeof signal) == sizeof signal) {
    }
    commands.quit();
  });
  while (Host::agentIsReacting()) loop.runOnce();
  // Reading commands is the last of the start, so that a start that fails is said in one line.
  doing = "starting to read commands";
  const Host::Console console(commands, STDIN_FILENO, STDOUT_FILENO);
  // A handler that failed as the agent started has left out part of the state, and nothing
  // brings it back. Such failures were held, to be said here in one line.
  const Vek::HeldExceptions failed = Vek::heldExceptions();
  if (failed.count != 0) {
    std::cerr << "sflow-host: the agent could not start: " << failed.text << " in a handler of "
              << failed.where;
    if (failed.count > 1) std::cerr << ", and " << failed.count - 1 << " more";
    std::cerr << "; the agent would not follow the state\n";
    return true;
  }
  Vek::exceptionsHeldIs(false);
  doing = "serving";
  while (!commands.finished()) loop.runOnce();
  if (const Host::Unrecoverable* failure = commands.failure()) throw *failure;
  return false;
}

/// Returns the exit status.
int run(const Options& options) {
  // Made now, for a failed start's unwinding must not be the first to need it.
  Vek::eventLoop();
  doing = "setting up the traces";
  Host::TraceWriter traces(STDERR_FILENO);
  doing = "setting up the switch";
  // The plug-in is loaded last but goes last too: the switch holds objects that run its code.
  std::optional<Strovane::Plugin> plugin;
  // What the host has to tell waits behind the traces, so that neither blocks the loop.
  Host::Switch theSwitch(Host::netnsFolder,
                         [&traces](const std::string& line) { traces.say(line); });
  doing = "reading the state";
  theSwitch.load(options.stateFile);
  doing = "loading the plug-in";
  plugin.emplace(options.plugin.empty() ? findPlugin() : options.plugin);
  // The plug-in's handles exist only now that it is loaded.
  checkTrace(Vek::checkTracedHandlesExist);
  doing = "taking over the signals";
  const Vek::Descriptor signals = takeOverSignals();

  doing = "starting the agent";
  Vek::exceptionsHeldIs(true);
  const auto agent = plugin->newAgent("Sflow::CAgent::Agent", "Sflow");
  agent->entityManagerIs(theSwitch.entityManager());
  agent->redundancyStatusIs(theSwitch.redundancyStatus());
  agent->doInit();
  return serve(theSwitch, signals) ? exitLostTheState : EXIT_SUCCESS;
}

/// Says a line on standard error without memory, for the want of it may be what the line says.
/// The text may hold line feeds, which are said as blanks.
void tell(std::initializer_list<std::string_view> parts) {
  // The counts of failures that wait to be said come before the line that ends the host.
  Vek::sayUntoldExceptions();
  std::cerr << "sflow-host: ";
  for (std::string_view part : parts) {
    while (!part.empty()) {
      const size_t end = std::min(part.find('\n'), part.size());
      std::cerr << part.substr(0, end);
      if (end == part.size()) break;
      std::cerr << ' ';
      part.remove_prefix(end + 1);
    }
  }
  std::cerr << '\n';
}

int fail(const std::exception& failure, int exitStatus) {
  tell({failure.what()});
  return exitStatus;
}

}  // namespace

/// What is said here takes no memory: the traces have been written, and the line comes last.
int main(int argc, char** argv) {
  handleSignals();
  fillClosedStreams();
  try {
    if (const auto options = parseCommandLine(argc, argv)) return run(*options);
    return EXIT_SUCCESS;
  } catch (const Host::Unrecoverable& failure) {
    return fail(failure, exitLostTheState);
  } catch (const Host::DeviceRefusal& failure) {
    return fail(failure, exitCannotStart);
  } catch (const Host::Refusal& failure) {
    return fail(failure, exitBadInput);
  } catch (const std::bad_alloc&) {
    tell({"out of memory while ", doing});
    return exitCannotStart;
  } catch (const Vek::ErrnoException& failure) {
    tell({failure.text(), " failed while ", doing, ": ", std::strerror(failure.error())});
    return exitCannotStart;
  } catch (const std::exception& failure) {
    return fail(failure, exitCannotStart);
  }
}
