#pragma once

#include <optional>
#include <string>

#include "Vek/EventLoop.h"

namespace Host {

/// Reads lines of any length from a pipe, a terminal or a file, only when asked and never blocking.
class LineReader final : private Vek::Alarm {
 public:
  using OnLine = std::function<void(std::string_view)>;

  LineReader(int descriptor, OnLine onLine) : descriptor_(descriptor), onLine_(std::move(onLine)) {}

  /// Has the event loop hand over one more line, without its line feed, if one ever comes.
  void requestLine() { timeMinIs(Vek::now()); }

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
};

}  // namespace Host
