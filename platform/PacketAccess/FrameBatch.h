#pragma once

#include <array>
#include <vector>

#include "Pexon/FrameSource.h"

namespace Pexon {

/// What the frames of a port are.
enum class Framing : U8 {
  /// Ordinary traffic, still to be sampled and given a trailer.
  plain,
  /// Sampled already, with their trailer and perhaps an outer header.
  hardware
};

/// The buffers in which frames are made ready for the agent. One batch serves the whole process,
/// for a batch is used up before the next is filled. A buffer grows to the most that was received
/// of a frame, and its trailer.
class FrameBatch {
 public:
  static constexpr size_t capacity = 64;
  static constexpr size_t trailerBytes = 8;
  /// The header that the hardware may put in front of a frame, marked by its EtherType.
  static constexpr size_t outerHeaderBytes = 14;
  static constexpr U16 outerHeaderEtherType = 0x8130;

  /// The process's batch, emptied.
  static FrameBatch& fresh();

  Frames frames() const { return {frames_.data(), size_}; }
  bool full() const { return size_ == capacity; }

  /// The buffer of a slot, at least `size` bytes long, with its contents kept.
  std::span<U8> buffer(size_t slot, size_t size);

  /// Adds the frame whose first `received` bytes lie at `offset` in a slot's buffer, and which was
  /// `wireLength` long. A plain frame gets an empty trailer right behind what was received of it,
  /// and keeps its whole length. One whose own EtherType is the outer header's also gets such a
  /// header in front, as the hardware would give it, so that the agent takes off no byte that was
  /// received; it goes into the `outerHeaderBytes` before `offset`, and the frame is moved only
  /// when they are not there. A frame that could only be reported wrongly is left out: one of an
  /// impossible length, or one whose trailer was cut off.
  void addInPlace(size_t slot, size_t offset, size_t received, size_t wireLength, Framing framing);

 private:
  /// Puts an outer header in front of the frame at `offset`, and returns where the header starts.
  size_t wrap(size_t slot, size_t offset, size_t received);

  std::array<std::vector<U8>, capacity> buffers_;
  std::array<FrameView, capacity> frames_;
  size_t size_ = 0;
};

}  // namespace Pexon
