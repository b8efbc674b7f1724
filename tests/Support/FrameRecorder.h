#pragma once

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

/// The frame filled with zeros to `wireLength`, if that is longer, and given an empty trailer.
inline Frame withTrailer(Frame frame, size_t wireLength = 0) {
  frame.resize(std::max(frame.size(), wireLength) + 8);
  return frame;
}

/// Reads a packet-access object as a sampler does, and keeps what it gets.
struct FrameRecorder : Vek::Observer<const Pexon::EthDevPam> {
  using Observer::Observer;

  void onReadableCount() override {
    const int count = notifier()->rxPktBulk();
    batches.push_back(count);
    for (U16 slot = 0; notifier()->savedPacketRx(slot); ++slot) {
      const Pexon::ByteView bytes = notifier()->savedPacket(slot)->bytes();
      frames.emplace_back(bytes.begin(), bytes.end());
    }
  }

  std::vector<int> batches;
  std::vector<Frame> frames;
};

}  // namespace Testing
