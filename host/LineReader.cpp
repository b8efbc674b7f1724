#include "host/LineReader.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "Vek/Error.h"

namespace Host {

void LineReader::fire() {
  const size_t end = buffer_.find('\n', searched_);
  if (end == buffer_.npos) {
    searched_ = buffer_.size();
    if (searched_ > maxLineBytes) {
      std::string().swap(buffer_);
      searched_ = 0;
      skipping_ = true;
    }
    if (!ended_) awaitInput();
    return;
  }
  // The line takes the buffer's memory with it, so that a huge one leaves nothing behind.
  std::string line = buffer_.substr(end + 1);
  line.swap(buffer_);
  line.resize(end);
  searched_ = 0;
  if (std::exchange(skipping_, false) || line.size() > maxLineBytes) return onLine_(std::nullopt);
  onLine_(line);
}

void LineReader::awaitInput() {
  try {
    const Vek::Expect expect(Vek::ErrnoException::id);
    // What arrives is looked at at once, ahead of the alarms that a busy loop has made late.
    watch_.emplace(descriptor_, EPOLLIN, [this] {
      read();
      watch_.reset();
      fire();
    });
  } catch (const Vek::ErrnoException&) {
    // A file cannot be watched, and is always ready: it is read a chunk a pass.
    read();
    requestLine();
  }
}

void LineReader::read() {
  constexpr size_t chunkBytes = size_t{16} * 1024;
  std::array<char, chunkBytes> chunk;
  const ssize_t size = ::read(descriptor_, chunk.data(), chunk.size());
  if (size > 0) {
    buffer_.append(chunk.data(), size);
  } else if (size == 0 || (errno != EAGAIN && errno != EINTR)) {
    ended_ = true;
    if (!buffer_.empty() || skipping_) buffer_ += '\n';
  }
}

}  // namespace Host
