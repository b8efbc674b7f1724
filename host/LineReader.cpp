#include "host/LineReader.h"

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "Vek/Error.h"

namespace Host {
namespace {

constexpr size_t chunkBytes = size_t{16} * 1024;
/// Room for a chunk and a line feed after it, which the buffer always has: the end of a skipped
/// line and what follows it then never need more memory.
constexpr size_t leastBufferBytes = chunkBytes + 1;
/// A buffer that has grown beyond this for a long line gives its memory back.
constexpr size_t mostKeptBytes = 4 * chunkBytes;
/// Between two attempts to watch the input for which memory or descriptors were lacking.
constexpr Vek::Seconds watchRetryInterval = 0.1;

}  // namespace

LineReader::LineReader(int descriptor, OnLine onLine)
    : descriptor_(descriptor), onLine_(std::move(onLine)) {
  buffer_.reserve(leastBufferBytes);
  reserve();
}

void LineReader::fire() {
  const size_t end = buffer_.find('\n', searched_);
  if (end == buffer_.npos) {
    searched_ = buffer_.size();
    if (searched_ > maxLineBytes) skip(Skipped::tooLong);
    if (!ended_) awaitInput();
    return;
  }
  hand(end);
}

void LineReader::hand(size_t end) {
  const std::optional<Skipped> skipped = std::exchange(skipping_, std::nullopt);
  searched_ = 0;
  if (skipped || end > maxLineBytes) {
    onLine_(skipped.value_or(Skipped::tooLong));
  } else {
    onLine_(std::string_view(buffer_).substr(0, end));
  }
  // What follows the line is at most a chunk, so moving it costs little and needs no memory.
  buffer_.erase(0, end + 1);
  giveBackMemory();
}

void LineReader::skip(Skipped why) {
  skipping_ = why;
  searched_ = 0;
  buffer_.clear();
  giveBackMemory();
}

void LineReader::giveBackMemory() {
  if (buffer_.capacity() <= mostKeptBytes) return;
  try {
    std::string kept;
    kept.reserve(std::max(buffer_.size(), leastBufferBytes));
    kept = buffer_;
    kept.swap(buffer_);
  } catch (const std::bad_alloc&) {
    // The memory stays, to be given back after the next line.
    return;
  }
  // The allocator keeps what a long line and its command freed, up to twice the largest block
  // that it has given back lately, unless told otherwise.
  malloc_trim(0);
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
  } catch (const std::bad_alloc&) {
    awaitInputLater();
  } catch (const Vek::ErrnoException& failure) {
    if (Vek::lacksResources(failure.error())) return awaitInputLater();
    // A file cannot be watched, and is always ready: it is read a chunk a pass. What is left of it
    // is no work that the agent put off, which a quit waits for: an endless file would hold it up.
    read();
    lateTimeMinIs(Vek::firstThing);
  }
}

/// Read unwatched, the input would block the loop until a line came. The watch is tried again a
/// little later rather than at once, which would spin the loop while memory stays short.
void LineReader::awaitInputLater() { timeMinIs(Vek::now() + watchRetryInterval); }

/// Room for the chunk is made before it is taken from the descriptor, so that running out of memory
/// loses none of the input: the line that is being read is skipped instead.
void LineReader::read() {
  if (!skipping_) {
    try {
      buffer_.reserve(buffer_.size() + leastBufferBytes);
    } catch (const std::bad_alloc&) {
      skip(Skipped::outOfMemory);
    }
  }
  std::array<char, chunkBytes> chunk;
  const ssize_t size = ::read(descriptor_, chunk.data(), chunk.size());
  if (size > 0) {
    std::string_view text(chunk.data(), size);
    // The line feed that ends a skipped line stays, to end it in the buffer.
    if (skipping_) text.remove_prefix(std::min(text.size(), text.find('\n')));
    buffer_.append(text);
  } else if (size == 0 || (errno != EAGAIN && errno != EINTR)) {
    ended_ = true;
    if (!buffer_.empty() || skipping_) buffer_ += '\n';
  }
}

}  // namespace Host
