#pragma once

#include <vector>

#include "Sfl/Records.h"

class _SFLAgent;

/// Gathers samples into a datagram, which it hands to the agent's send function when the next
/// sample does not fit and at every tick.
///
/// Samples are encoded once, into the IPv4 encoding. The IPv6 one is a copy behind a longer head.
class _SFLReceiver {
 public:
  explicit _SFLReceiver(_SFLAgent& agent);

  _SFLAgent& agent() const { return agent_; }

  /// Replaces the address of that family, also in an encoding that is being handed over.
  void agentAddressIs(const _SFLAddress& address);

  /// The limit of both encodings, kept between the size of a head and the most that UDP carries.
  U32 maxDatagramSize() const { return static_cast<U32>(ipv6Encoding_.size()); }
  void maxDatagramSizeIs(U32 size);

  /// Room for a sample, which the caller must fill; none when no datagram could hold it.
  std::span<U8> reserve(size_t size) {
    if (size > capacity()) [[unlikely]]
      return {};
    if (size > capacity() - used_) flush();
    const std::span<U8> room = std::span(ipv4Encoding_).subspan(ipv4HeadSize + used_, size);
    used_ += size;
    ++samples_;
    return room;
  }

  /// Sends the samples gathered so far, if there are any.
  void flush();

  /// The number of the last datagram sent.
  U32 packetSeqNo = 0;
  /// Kept only to be read back: the text stays the caller's, and a receiver never expires.
  const char* owner = nullptr;
  U32 timeout = 0;

 private:
  /// The version and the agent address, which is all that the two encodings differ in.
  static constexpr size_t ipv4PrefixSize = 12;
  static constexpr size_t ipv6PrefixSize = 24;
  /// The rest of a head: the sub-agent, the sequence number, the uptime and the count of samples.
  static constexpr size_t ipv4HeadSize = ipv4PrefixSize + 4 * sizeof(U32);
  static constexpr size_t ipv6HeadSize = ipv6PrefixSize + 4 * sizeof(U32);

  size_t capacity() const { return ipv6Encoding_.size() - ipv6HeadSize; }

  _SFLAgent& agent_;
  std::vector<U8> ipv4Encoding_;
  std::vector<U8> ipv6Encoding_;
  size_t used_ = 0;
  U32 samples_ = 0;
};
