#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "Vek/EventLoop.h"
#include "host/LineReader.h"
#include "host/Refusal.h"

namespace Host {

class Switch;

/// Carries out the host's commands, one at a time. A reply is one line of JSON, without its line
/// feed. It always comes from the event loop, once the agent has done the work that it put off,
/// which is how it reacts to a command. Its ticks that are late do not hold a reply up.
class Commands final : private Vek::Alarm {
 public:
  /// Returns whether the reply was taken. One that was not is given again a little later, and the
  /// next command waits for it.
  using OnReply = std::function<bool(const std::string&)>;

  /// Takes the memory that its wake-ups and its replies for want of memory need, so that no command
  /// is left without its reply for want of it.
  explicit Commands(Switch& theSwitch);

  /// Whether run() may be called: no command is under way, and none was `quit`.
  bool ready() const { return !onReply_ && !quitting(); }
  /// A line that was skipped is refused.
  void run(const LineReader::Line& line, OnReply onReply);

  /// Acts as `quit`, at any time and with no reply of its own. A replay ends where it is.
  void quit();
  /// Whether the agent has had its last tick, and is to be removed.
  bool finished() const { return finished_ || failure_; }
  /// Why the host must stop at once, if a command left the agent's tables and the state at odds:
  /// its patch could not be taken back, or a handler failed as the agent reacted to it. The
  /// command gets no reply.
  const Unrecoverable* failure() const { return failure_ ? &*failure_ : nullptr; }

 private:
  /// Brings a command to its reply; gives none to be run again on the next pass.
  using Step = std::function<std::optional<std::string>()>;
  /// What a command is, as far as its reply for want of memory goes.
  enum Kind : U8 { plainCommand, patchCommand, statusCommand, replayCommand, kinds };

  Step start(std::string_view line);
  Step startReplay(std::string_view arguments);
  Step startStatus();
  void refuse(const std::exception& failure) noexcept;
  void makeReply() noexcept;
  void give();
  bool quitting() const { return quitTime_ != Vek::never; }
  bool lastTickIsOver() const;
  /// The failures of the agent's own reactions to a command: those of the handlers that the
  /// command's writes called, and of the work that they put off, which the command waits for.
  size_t ownFailures() const;
  void fire() override;

  Switch& switch_;
  /// The replies for want of memory, a line of each kind, made in advance.
  std::array<std::string, kinds> outOfMemory_;
  Step step_;
  /// The reply, once it is made, until it is taken.
  std::string reply_;
  /// The reply that is given: reply_ or one of outOfMemory_.
  const std::string* given_ = nullptr;
  Kind kind_ = plainCommand;
  /// Whether the command changes what the agent must follow, and so may leave it at odds.
  bool changesState_ = false;
  /// The failures that came while the command's own writes ran, and the agent's before it came.
  size_t failedWhileStarted_ = 0;
  size_t failuresBefore_ = 0;
  OnReply onReply_;
  bool finished_ = false;
  std::optional<Unrecoverable> failure_;
  Vek::Seconds quitTime_ = Vek::never;
};

/// Whether work that was put off to a later pass of the loop is waiting. Neither frames nor the
/// wake-ups of an agent that has fallen behind count, so this comes to an end under any traffic and
/// any load.
inline bool agentIsReacting() { return Vek::eventLoop().workPutOff(); }

}  // namespace Host
