#pragma once

#include <array>
#include <cstring>

#include "Pexon/Wire.h"
#include "Sflow/Api/SocketAddress.h"
#include "Vek/System.h"

namespace Bench {

inline constexpr size_t sampledBytes = 128;
/// The head of a datagram with an IPv4 agent address. It ends with the count of samples.
inline constexpr size_t datagramHeadSize = 28;

/// The least that any agent must do: it copies the start of each frame into a datagram, steps over
/// the rest of the sample, and sends the datagram when the next sample does not fit.
class Floor {
 public:
  static constexpr size_t datagramSize = 1400;

  explicit Floor(const Pexon::IpAndPort& collector);

  void add(const U8* frame, size_t sampleSize) {
    if (used_ + sampleSize > filledSize) send();
    std::memcpy(&datagram_[used_], frame, sampledBytes);
    used_ += sampleSize;
  }

 private:
  /// Like the agent, it leaves room for an IPv6 agent address, so both send the same datagrams.
  static constexpr size_t filledSize = datagramSize - 12;

  void send();

  Vek::Descriptor socket_;
  Sflow::Api::SocketAddress collector_;
  std::array<U8, datagramSize> datagram_{};
  size_t used_ = datagramHeadSize;
};

}  // namespace Bench
