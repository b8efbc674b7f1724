#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Vek/System.h"

namespace Bench {

/// A private network that hosts may join, laid out once, so that what laying it out costs counts
/// for none of them.
class SharedNetwork {
 public:
  /// Runs the shell command in the network, as its root, before it returns.
  explicit SharedNetwork(const std::string& layout);
  SharedNetwork(const SharedNetwork&) = delete;
  SharedNetwork& operator=(const SharedNetwork&) = delete;
  ~SharedNetwork();

  /// Moves this process into the network for good: it must have only one thread.
  bool enter() const;

 private:
  /// Holds the network's namespaces.
  pid_t holder_ = 0;
};

/// A running sflow-host, with its traces off.
class HostProcess {
 public:
  /// Returns when the host takes commands. A host in a private network of its own may open its
  /// devices there without privilege.
  explicit HostProcess(const std::filesystem::path& stateFile, bool privateNetwork = false);
  /// The same, in that network.
  HostProcess(const std::filesystem::path& stateFile, const SharedNetwork& network);
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess();

  /// Has a command carried out, which must not be refused, and returns the host's CPU time for it.
  Vek::Seconds run(const std::string& command);
  const std::string& lastReply() const { return lastReply_; }

  /// Has the host quit, and returns the time from its reply to its exit.
  Vek::Seconds quit();
  /// Sends the host a signal that ends it, and returns the time until it has exited.
  Vek::Seconds end(int signal);

  /// The CPU time of all the host's threads so far; once it has exited, all that it took.
  Vek::Seconds cpuTime() const;
  double residentMegabytes() const;
  /// How often the process has waited for something.
  U64 sleeps() const { return statusField("voluntary_ctxt_switches:"); }

 private:
  /// `enterNetwork` runs in the host's process before the host does, and says whether it could.
  HostProcess(const std::filesystem::path& stateFile, const std::function<bool()>& enterNetwork);

  U64 statusField(std::string_view name) const;
  /// Ends the run unless the host exits with status 0.
  void awaitCleanExit(const char* expectation);

  Vek::Descriptor console_;
  pid_t pid_ = 0;
  clockid_t clock_ = 0;
  Vek::Seconds cpuTimeAtExit_ = 0;
  std::string lastReply_;
};

}  // namespace Bench
