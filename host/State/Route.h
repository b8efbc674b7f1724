#pragma once

// Routes as plain values. A million routes share few paths, so every part of one is interned.

#include <unordered_map>

#include "Pexon/Address.h"
#include "Pexon/IntfId.h"
#include "host/State/Interned.h"

namespace Host {

struct NextHop {
  Pexon::IpGenAddr address;
  Pexon::IntfId intf;

  auto operator<=>(const NextHop&) const = default;
};

struct AsSegment {
  /// A set, or else a sequence.
  bool isSet = false;
  std::vector<Pexon::AutonomousSystem> numbers;

  auto operator<=>(const AsSegment&) const = default;
};

using AsPath = std::vector<AsSegment>;
using Communities = std::vector<U32>;

struct BgpAttributes {
  Pexon::IpGenAddr nexthop;
  U32 localPref = 0;
  Interned<AsPath> asPath;
  Interned<Communities> communities;

  auto operator<=>(const BgpAttributes&) const = default;
};

/// Where a route leads. One without a next hop drops.
struct Paths {
  Interned<std::vector<NextHop>> nextHops;
  /// Empty unless BGP learned a path. Else one for each next hop, empty where it did not.
  std::vector<Interned<BgpAttributes>> bgp;

  auto operator<=>(const Paths&) const = default;
};

/// A hash that cannot throw is not kept in each node, which saves a quarter of a route's memory.
struct PrefixHash {
  size_t operator()(const Pexon::IpGenPrefix& prefix) const noexcept { return prefix.hash(); }
};

using Routes = std::unordered_map<Pexon::IpGenPrefix, Interned<Paths>, PrefixHash>;

}  // namespace Host
