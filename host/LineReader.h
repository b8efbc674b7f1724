#pragma once

#include <optional>
#include <string>
#include <variant>

#include "Vek/EventLoop.h"

namespace Host {

/// Reads lines from a pipe, a terminal or a file, only when asked and never blocking.
class LineReader final : private Vek::Alarm {
 public:
  /// A longer line is skipped to its end, and none of it is kept.
  static constexpr size_t maxLineBytes = size_t{16} * 1024 * 1024;

  /// Why a line was skipped to its end rather than read.
  enum class Skipped { tooLong, outOfMemory };
  /// A line without its line feed, or why it was skipped.
  using Line = std::variant<std::string_view, Skipped>;
  /// Is given each line. The text lasts only as long as the call.
  using OnLine = std::function<void(const Line&)>;

  /// Takes the memory that reading and skipping need from then on, so that running out of it
  /// later costs the line that is being read, and no more.
  LineReader(int descriptor, OnLine onLine);

  /// Has the event loop hand over one more line, without its line feed, if one ever comes. The loop
  /// looks for it ahead of the alarms of an agent that has fallen behind.
  void requestLine() { timeMinIs(Vek::firstThing); }

 private:
  void fire() override;
  void awaitInput();
  void awaitInputLater();
  void read();
  void skip(Skipped why);
  void hand(size_t end);
  void giveBackMemory();

  int descriptor_;
  OnLine onLine_;
  std::optional<Vek::DescriptorWatch> watch_;
  /// Holds the part of the line that has been read, and what came after it in the same chunk.
  std::string buffer_;
  /// How much of the buffer is known to hold no line feed.
  size_t searched_ = 0;
  bool ended_ = false;
  /// Why the line that is being read is skipped, if it is.
  std::optional<Skipped> skipping_;
};

}  // namespace Host
