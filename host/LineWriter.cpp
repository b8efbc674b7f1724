#include "host/LineWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

namespace Host {
namespace {

constexpr size_t mostBytesBuffered = size_t{8} * 1024 * 1024;
/// The room that is always kept: a reply or a notice fits in it many times over.
constexpr size_t keptBytes = size_t{64} * 1024;
/// How long the last lines wait, in all, for a reader that does not take them. Both standard
/// streams may wait so at exit, which is to follow the agent's last tick at once.
constexpr auto patience = std::chrono::milliseconds(250);
/// Between two attempts to watch the descriptor for which memory or descriptors were lacking.
constexpr Vek::Seconds watchRetryInterval = 0.1;

/// Returns how much is done with, which on a failure is everything. The descriptor's mode is shared
/// with standard error and the user's shell, so it is put back at once.
size_t writeWithoutBlocking(int descriptor, std::span<const std::string_view> pieces) {
  std::array<iovec, 2> vectors{};
  size_t total = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    vectors.at(i) = {.iov_base = const_cast<char*>(pieces[i].data()), .iov_len = pieces[i].size()};
    total += pieces[i].size();
  }
  const int mode = fcntl(descriptor, F_GETFL);
  fcntl(descriptor, F_SETFL, mode | O_NONBLOCK);
  ssize_t written = 0;
  do {
    written = ::writev(descriptor, vectors.data(), static_cast<int>(pieces.size()));
  } while (written < 0 && errno == EINTR);
  const bool full = written < 0 && errno == EAGAIN;
  fcntl(descriptor, F_SETFL, mode);
  if (full) return 0;
  return written < 0 ? total : static_cast<size_t>(written);
}

}  // namespace

LineWriter::LineWriter(int descriptor) : descriptor_(descriptor) {
  reserve();
  // Without it, lines take room as they come, and the room is taken again when they find some.
  makeRoomFor(keptBytes);
}

/// What is written is first given room to wait in, so that a line that the reader takes in part
/// is never cut short for want of memory.
bool LineWriter::write(std::string_view line, std::function<void()> whenRoom) noexcept {
  if (!makeRoomFor(line.size() + 1)) return false;
  whenRoom_ = std::move(whenRoom);
  std::array<std::string_view, 2> pieces{line, "\n"};
  if (waiting() == 0) {
    size_t done = writeWithoutBlocking(descriptor_, pieces);
    for (std::string_view& piece : pieces) {
      const size_t taken = std::min(done, piece.size());
      piece.remove_prefix(taken);
      done -= taken;
    }
  }
  // Within the room made.
  for (const std::string_view piece : pieces) buffer_.append(piece);
  flush();
  return true;
}

bool LineWriter::makeRoomFor(size_t bytes) noexcept {
  // What was written of the buffer is at its front; moving what waits needs no memory.
  buffer_.erase(0, written_);
  written_ = 0;
  if (buffer_.capacity() - buffer_.size() >= bytes) return true;
  try {
    buffer_.reserve(buffer_.size() + std::max(bytes, keptBytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void LineWriter::flush() noexcept {
  while (waiting() > 0) {
    const std::array<std::string_view, 1> rest{std::string_view(buffer_).substr(written_)};
    const size_t done = writeWithoutBlocking(descriptor_, rest);
    if (done == 0) break;
    written_ += done;
  }
  if (waiting() == 0) {
    buffer_.clear();
    written_ = 0;
    watch_.reset();
  } else if (!watch_) {
    try {
      watch_.emplace(descriptor_, EPOLLOUT, [this] { flush(); });
    } catch (const std::exception&) {
      // Short of memory or descriptors for the watch, the writer looks again a little later.
      timeMinIs(Vek::now() + watchRetryInterval);
    }
  }
  if (whenRoom_ && buffer_.size() < mostBytesBuffered) std::exchange(whenRoom_, nullptr)();
}

void LineWriter::drain() noexcept {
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
