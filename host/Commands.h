#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "Vek/EventLoop.h"
#include "host/LineReader.h"

namespace Host {

class Switch;

/// Carries out the host's commands, one at a time. A reply is one line of JSON, without its line
/// feed. It always comes from the event loop, once the agent has done the work that it put off,
/// which is how it reacts to a command. Its ticks that are late do not hold a reply up.
class Commands final : private Vek::Alarm {
 public:
  using OnReply = std::function<void(const std::string&)>;

  /// Takes the memory that its wake-ups need, so that no command is left without its reply for
  /// want of it.
  explicit Commands(Switch& theSwitch) : switch_(theSwitch) { reserve(); }

  /// Whether run() may be called: no command is under way, and none was `quit`.
  bool ready() const { return !onReply_ && !quitting(); }
  /// A line that was skipped is refused.
  void run(const LineReader::Line& line, OnReply onReply);

  /// Acts as `quit`, at any time and with no reply of its own. A replay ends where it is.
  void quit();
  /// Whether the agent has had its last tick, and is to be removed.
  bool finished() const { return finished_ || failed_; }
  /// Whether a command left the agent's tables and the state at odds, so that the host must stop
  /// at once: its patch could not be taken back, or a handler failed as the agent reacted to it.
  /// The command gets no reply.
  bool failed() const { return failed_; }

 private:
  /// Brings a command to its reply; gives none to be run again on the next pass.
  using Step = std::function<std::optional<std::string>()>;

  Step start(std::string_view line);
  Step startReplay(std::string_view arguments);
  Step startStatus();
  bool quitting() const { return quitTime_ != Vek::never; }
  bool lastTickIsOver() const;
  void fire() override;

  Switch& switch_;
  Step step_;
  /// The failures of handlers reported before the command came.
  size_t failuresBefore_ = 0;
  OnReply onReply_;
  bool finished_ = false;
  bool failed_ = false;
  Vek::Seconds quitTime_ = Vek::never;
};

/// Whether work that was put off to a later pass of the loop is waiting. Neither frames nor the
/// wake-ups of an agent that has fallen behind count, so this comes to an end under any traffic and
/// any load.
inline bool agentIsReacting() { return Vek::eventLoop().workPutOff(); }

}  // namespace Host
