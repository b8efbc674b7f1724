#pragma once

#include <filesystem>

#include "Vek/System.h"

namespace Bench {

/// A running sflow-host, with its traces off.
class HostProcess {
 public:
  /// Returns when the host takes commands. A host in a private network of its own may open its
  /// devices there without privilege.
  explicit HostProcess(const std::filesystem::path& stateFile, bool privateNetwork = false);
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
