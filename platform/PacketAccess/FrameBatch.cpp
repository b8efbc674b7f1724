#include "PacketAccess/FrameBatch.h"

#include <algorithm>

namespace Pexon {
namespace {

constexpr size_t trailerBytes = 8;

/// Far above any jumbo frame, because the kernel merges the segments that it receives.
constexpr size_t longestFrame = size_t{256} * 1024;

}  // namespace

FrameBatch& FrameBatch::fresh() {
  static FrameBatch batch;
  batch.size_ = 0;
  return batch;
}

std::span<U8> FrameBatch::buffer(size_t slot, size_t size) {
  std::vector<U8>& buffer = buffers_[slot];
  if (buffer.size() < size) [[unlikely]] {
    buffer.resize(size);
  }
  return buffer;
}

void FrameBatch::addInPlace(size_t slot, size_t offset, size_t captured, size_t wireLength,
                            Framing framing) {
  const bool plain = framing == Framing::plain;
  if (wireLength > longestFrame || (!plain && captured < wireLength)) return;
  const size_t length = std::max(captured, wireLength) + (plain ? trailerBytes : 0);
  const std::span<U8> frame = buffer(slot, offset + length).subspan(offset, length);
  std::ranges::fill(frame.subspan(captured), U8{0});
  frames_[size_++] = frame;
}

void FrameBatch::add(ByteView captured, size_t wireLength, Framing framing) {
  WireWriter(buffer(size_, captured.size())).bytes(captured);
  addInPlace(size_, 0, captured.size(), wireLength, framing);
}

}  // namespace Pexon
