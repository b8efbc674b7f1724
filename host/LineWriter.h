#pragma once

#include <optional>
#include <string>

#include "Vek/EventLoop.h"

namespace Host {

/// Writes lines without ever blocking the loop. What the reader is not ready for waits, and what
/// cannot be written at all is dropped. The process must ignore SIGPIPE.
class LineWriter {
 public:
  explicit LineWriter(int descriptor) : descriptor_(descriptor) {}

  /// Adds the line feed. `whenRoom` runs at once, unless so much is waiting that the caller should
  /// pause; then it runs when the reader has caught up.
  void write(std::string_view line, std::function<void()> whenRoom);

  /// Blocks until all is written, or for a quarter of a second at most.
  void drain();

 private:
  void flush();
  size_t waiting() const { return buffer_.size() - written_; }

  int descriptor_;
  std::string buffer_;
  size_t written_ = 0;
  std::function<void()> whenRoom_;
  std::optional<Vek::DescriptorWatch> watch_;
};

}  // namespace Host
