#include "PacketAccess/FrameBatch.h"

#include <algorithm>
#include <cstring>

#include "Pexon/Pkt.h"

namespace Pexon {
namespace {

/// Far above any jumbo frame, because the kernel merges the segments that it receives.
constexpr size_t longestFrame = size_t{256} * 1024;

/// Whether the frame's own EtherType would make it pass for one that the hardware wrapped.
bool looksWrapped(ByteView frame) {
  WireReader reader(frame);
  reader.skip(sizeof(EthHdr));
  return reader.u16() == FrameBatch::outerHeaderEtherType && reader.ok();
}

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

void FrameBatch::addInPlace(size_t slot, size_t offset, size_t received, size_t wireLength,
                            Framing framing) {
  if (wireLength > longestFrame) return;
  if (framing == Framing::hardware) {
    // The hardware's trailer ends the frame.
    if (received < wireLength) return;
    frames_[size_++] = FrameView(buffer(slot, offset + received).subspan(offset, received));
    return;
  }
  if (looksWrapped(buffer(slot, offset + received).subspan(offset, received))) [[unlikely]] {
    offset = wrap(slot, offset, received);
    received += outerHeaderBytes;
    wireLength += outerHeaderBytes;
  }
  const std::span<U8> frame =
      buffer(slot, offset + received + trailerBytes).subspan(offset, received + trailerBytes);
  std::ranges::fill(frame.last(trailerBytes), U8{0});
  frames_[size_++] = {frame, wireLength + trailerBytes};
}

size_t FrameBatch::wrap(size_t slot, size_t offset, size_t received) {
  if (offset < outerHeaderBytes) {
    const std::span<U8> room = buffer(slot, outerHeaderBytes + received);
    std::memmove(room.data() + outerHeaderBytes, room.data() + offset, received);
    offset = outerHeaderBytes;
  }
  WireWriter header(buffer(slot, 0).subspan(offset - outerHeaderBytes, outerHeaderBytes));
  header.raw(EthHdr{});
  header.u16(outerHeaderEtherType);
  return offset - outerHeaderBytes;
}

}  // namespace Pexon
