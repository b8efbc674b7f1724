#pragma once

// The fixed parts of the IP headers, laid out as on the wire.

#include <variant>

#include "Pexon/Address.h"
#include "Pexon/Wire.h"

namespace Sflow {

struct Ipv4Header {
  static constexpr U8 greProtocol = 47;

  U8 versionAndLength;
  U8 typeOfService;
  std::array<U8, 7> lengthToTtl;
  U8 protocol;
  U16 checksum;
  Pexon::IpAddr src;
  Pexon::IpAddr dst;

  U32 dscp() const { return typeOfService >> 2; }
};
static_assert(sizeof(Ipv4Header) == 20);

struct Ipv6Header {
  U32 versionClassAndLabel;
  std::array<U8, 4> lengthToHopLimit;
  Pexon::Ip6Addr src;
  Pexon::Ip6Addr dst;

  U32 dscp() const { return Pexon::networkOrder(versionClassAndLabel) >> 22 & 0x3f; }
};
static_assert(sizeof(Ipv6Header) == 40);

/// A frame's IP header, if it has one.
using IpHeader = std::variant<std::monostate, Ipv4Header, Ipv6Header>;

}  // namespace Sflow
