#pragma once

#include <optional>
#include <string>

#include "Vek/EventLoop.h"

namespace Host {

/// Reads lines from a pipe, a terminal or a file, only when asked and never blocking.
class LineReader final : private Vek::Alarm {
 public:
  /// A longer line is skipped to its end, and none of it is kept.
  static constexpr size_t maxLineBytes = size_t{16} * 1024 * 1024;

  /// Is given each line, or none for one that was too long.
  using OnLine = std::function<void(std::optional<std::string_view>)>;

  LineReader(int descriptor, OnLine onLine) : descriptor_(descriptor), onLine_(std::move(onLine)) {}

  /// Has the event loop hand over one more line, without its line feed, if one ever comes. The loop
  /// looks for it ahead of the alarms of an agent that has fallen behind.
  void requestLine() { timeMinIs(Vek::firstThing); }

 private:
  void fire() override;
  void awaitInput();
  void read();

  int descriptor_;
  OnLine onLine_;
  std::optional<Vek::DescriptorWatch> watch_;
  std::string buffer_;
  /// How much of the buffer is known to hold no line feed.
  size_t searched_ = 0;
  bool ended_ = false;
  /// The line that is being read is too long.
  bool skipping_ = false;
};

}  // namespace Host
