#pragma once

#include <optional>
#include <string>

#include "Vek/EventLoop.h"

namespace Host {

/// Writes lines without ever blocking the loop, and without ever failing: a line is written whole
/// or not at all. What the reader is not ready for waits, and what cannot be written at all is
/// dropped. The process must ignore SIGPIPE.
class LineWriter final : private Vek::Alarm {
 public:
  /// Takes, if it can, the room that lines of an ordinary length need, so that they are written
  /// even when no memory is left.
  explicit LineWriter(int descriptor);

  /// Adds the line feed, and returns whether the line was taken: one that finds no room to wait in
  /// is not, and none of it is written. `whenRoom` runs at once, unless so much is waiting that the
  /// caller should pause; then it runs when the reader has caught up.
  bool write(std::string_view line, std::function<void()> whenRoom) noexcept;

  /// Blocks until all is written, or for a quarter of a second at most.
  void drain() noexcept;

 private:
  void fire() override { flush(); }
  void flush() noexcept;
  bool makeRoomFor(size_t bytes) noexcept;
  size_t waiting() const { return buffer_.size() - written_; }

  int descriptor_;
  std::string buffer_;
  size_t written_ = 0;
  std::function<void()> whenRoom_;
  std::optional<Vek::DescriptorWatch> watch_;
};

}  // namespace Host
