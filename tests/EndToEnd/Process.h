#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Vek/System.h"
#include "tests/Support/TemporaryDirectory.h"

namespace Testing {

/// Polls a condition on the real clock. Throws after a time that only a fault can use up.
void waitUntil(const std::string& what, const std::function<bool()>& condition);

/// A child process with pipes for its standard input and output. It does not outlive this object.
class Process {
 public:
  /// `command` is for the shell, so it may redirect the streams. It runs in `directory`.
  Process(const std::string& command, const std::filesystem::path& directory);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }

  void writeLine(const std::string& line) const;
  /// Waits for a line of output, and returns it without its line feed.
  std::string readLine();
  /// Leaves the process without a reader.
  void closeOutput() { output_ = {}; }

  /// Waits for the end. As in the shell, death by a signal gives 128 and the signal's number.
  int exitStatus();
  /// The output that has arrived and that readLine() has not taken.
  const std::string& unreadOutput();
  std::string errors() const { return files_.read("errors"); }

 private:
  bool running();

  TemporaryDirectory files_;
  Vek::Descriptor input_;
  Vek::Descriptor output_;
  std::string unread_;
  pid_t pid_ = 0;
  std::optional<int> exitStatus_;
};

}  // namespace Testing
