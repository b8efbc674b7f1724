#pragma once

#include <ostream>
#include <vector>

#include "PacketAccess/EthDevPam.h"

namespace Testing {

using Frame = std::vector<U8>;

/// A frame of `size` bytes, none of them zero after the addresses. `tags` follow the addresses.
inline Frame patternFrame(size_t size, const Frame& tags = {}) {
  Frame frame{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2};
  frame.insert(frame.end(), tags.begin(), tags.end());
  frame.insert(frame.end(), {0x88, 0xb5});
  while (frame.size() < size) frame.push_back(static_cast<U8>(frame.size() % 255 + 1));
  return frame;
}

/// What a packet-access object shows of a frame: the bytes that were received, and its length.
struct Received {
  Received(Frame whole) : bytes(std::move(whole)), length(bytes.size()) {}
  Received(Frame received, size_t totalLength) : bytes(std::move(received)), length(totalLength) {}

  bool operator==(const Received&) const = default;
  friend void PrintTo(const Received& frame, std::ostream* out) {
    *out << frame.bytes.size() << " bytes of " << frame.length << ":" << std::hex;
    for (const U8 byte : frame.bytes) *out << ' ' << unsigned{byte};
  }

  Frame bytes;
  size_t length;
};

/// The frame with an empty trailer. Captured short of `wireLength`, it still has that length.
inline Received withTrailer(Frame frame, size_t wireLength = 0) {
  const size_t length = std::max(frame.size(), wireLength) + 8;
  frame.resize(frame.size() + 8);
  return {std::move(frame), length};
}

/// Reads a packet-access object as a sampler does, and keeps what it gets.
struct FrameRecorder : Vek::Observer<const Pexon::EthDevPam> {
  using Observer::Observer;

  void onReadableCount() override {
    const int count = notifier()->rxPktBulk();
    batches.push_back(count);
    for (U16 slot = 0; notifier()->savedPacketRx(slot); ++slot) {
      const Pexon::Pkt& frame = *notifier()->savedPacket(slot);
      frames.emplace_back(Frame(frame.bytes().begin(), frame.bytes().end()), frame.totalLength());
    }
  }

  std::vector<int> batches;
  std::vector<Received> frames;
};

}  // namespace Testing
