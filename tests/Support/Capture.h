#pragma once

// The pieces of a pcap file: a header, and then a record for each frame.

#include <algorithm>
#include <string>

#include "Pexon/Wire.h"

namespace Testing {

inline constexpr U32 ethernetLinkType = 1;

/// In this machine's byte order, which a capture file announces by its magic number.
inline std::string words(std::initializer_list<U32> values) {
  return {reinterpret_cast<const char*>(values.begin()), values.size() * sizeof(U32)};
}

inline std::string pcapHeader(U32 linkType = ethernetLinkType) {
  return words({0xa1b2c3d4, 0x00040002, 0, 0, 65535, linkType});
}

/// A `wireLength` beyond the frame's size says that it was captured short.
inline std::string pcapRecord(Pexon::ByteView frame, U32 wireLength = 0) {
  const auto size = static_cast<U32>(frame.size());
  return words({0, 0, size, std::max(size, wireLength)}) + std::string(frame.begin(), frame.end());
}

}  // namespace Testing
