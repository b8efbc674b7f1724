#pragma once

#include <string_view>
#include <vector>

#include "Pexon/Address.h"

namespace Testing {

/// Describes an Ethernet frame: `Frame{.dst = routerMac, .tags = {10}}.ip("10.0.0.1", "10.0.1.1")`.
struct Frame {
  static constexpr U16 experimentalEtherType = 0x88b5;
  static constexpr U8 experimentalProtocol = 253;

  Pexon::EthAddr dst{"02:00:00:00:00:bb"};
  Pexon::EthAddr src{"02:00:00:00:00:aa"};
  /// The control information of each 802.1Q tag, outermost first; see vlanTag().
  std::vector<U16> tags;
  /// Of a frame without an IP header.
  U16 etherType = experimentalEtherType;
  /// The frame has an IP header, of this address's family, when there is a destination.
  Pexon::IpGenAddr srcIp;
  Pexon::IpGenAddr dstIp;
  U8 protocol = experimentalProtocol;
  U8 dscp = 0;
  /// Without the check sequence. Bytes that count up follow the headers.
  size_t size = 64;

  /// This frame with an IP header.
  Frame ip(std::string_view source, std::string_view destination) const;

  /// The frame as ordinary traffic. It is longer than `size` when its headers are.
  std::vector<U8> bytes() const;
  /// The frame as the sampling hardware hands it over: with a trailer, which may name an output.
  std::vector<U8> sampled(std::optional<U32> outIfIndex = {}) const;
};

constexpr U16 vlanTag(U16 vlan, U8 priority) { return static_cast<U16>(priority << 13 | vlan); }

/// A sampled frame behind the hardware's optional outer header.
std::vector<U8> withOuterHeader(const std::vector<U8>& sampled);

}  // namespace Testing
