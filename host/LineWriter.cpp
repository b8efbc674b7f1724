#include "host/LineWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace Host {
namespace {

constexpr size_t mostBytesBuffered = size_t{8} * 1024 * 1024;
/// How long the last lines wait, in all, for a reader that does not take them. Both standard
/// streams may wait so at exit, which is to follow the agent's last tick at once.
constexpr auto patience = std::chrono::milliseconds(250);

/// Returns how much is done with, which on a failure is everything. The descriptor's mode is shared
/// with standard error and the user's shell, so it is put back at once.
size_t writeWithoutBlocking(int descriptor, std::string_view text) {
  const int mode = fcntl(descriptor, F_GETFL);
  fcntl(descriptor, F_SETFL, mode | O_NONBLOCK);
  const ssize_t written = ::write(descriptor, text.data(), text.size());
  const bool full = written < 0 && errno == EAGAIN;
  fcntl(descriptor, F_SETFL, mode);
  if (full) return 0;
  return written < 0 ? text.size() : written;
}

}  // namespace

void LineWriter::write(std::string_view line, std::function<void()> whenRoom) {
  whenRoom_ = std::move(whenRoom);
  // What a reader that keeps up takes at once needs no room in the buffer, so that the line is
  // written even when no memory is left.
  std::string_view end = "\n";
  if (waiting() == 0) {
    line.remove_prefix(writeWithoutBlocking(descriptor_, line));
    if (line.empty()) end.remove_prefix(writeWithoutBlocking(descriptor_, end));
  }
  buffer_.append(line).append(end);
  flush();
}

void LineWriter::flush() {
  while (waiting() > 0) {
    const size_t done =
        writeWithoutBlocking(descriptor_, std::string_view(buffer_).substr(written_));
    if (done == 0) break;
    written_ += done;
  }
  if (waiting() == 0) {
    buffer_.clear();
    written_ = 0;
    watch_.reset();
  } else if (!watch_) {
    watch_.emplace(descriptor_, EPOLLOUT, [this] { flush(); });
  }
  if (whenRoom_ && buffer_.size() < mostBytesBuffered) std::exchange(whenRoom_, nullptr)();
}

void LineWriter::drain() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + patience;
  pollfd writable{.fd = descriptor_, .events = POLLOUT};
  for (auto left = patience; waiting() > 0 && left.count() > 0;
       left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now())) {
    if (poll(&writable, 1, static_cast<int>(left.count())) <= 0) break;
    flush();
  }
}

}  // namespace Host
