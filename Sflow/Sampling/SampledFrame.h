#pragma once

// What the frame path works with. All of it lives on the stack, for one frame.

#include <tuple>

#include "Sflow/Sampling/IpHeader.h"
#include "Sflow/Sampling/PktParser.h"
#include "Sflow/Sampling/RoutingElements.h"
#include "Simulators/RoutingSimulator.h"

namespace Sflow {

/// Marks the header that the hardware may put in front of a sampled frame.
inline constexpr U16 outerHeaderEtherType = 0x8130;

/// What the hardware appends to a sampled frame.
struct Trailer {
  static constexpr U8 hasOutput = 0x01;

  U8 flags;
  std::array<U8, 3> unused;
  /// In the host's byte order.
  U32 outIfIndex;
};
static_assert(sizeof(Trailer) == 8);

/// The longest matches of a frame's addresses in a simulator's routes, found before the frame was
/// read. The frame's own addresses may differ: it is read with more care.
template <class Addr>
struct FoundRoutes {
  using Simulator = Routing::BasicRoutingSimulator<Addr>;

  struct Found {
    Addr address;
    const typename Simulator::Match* match = nullptr;
  };

  /// None when nothing was looked for.
  const Simulator* simulator = nullptr;
  Found dst;
  Found src;
};

/// What may have been found of a frame, of either family: std::get<FoundRoutes<Addr>> picks one.
struct RoutesAhead : std::tuple<FoundRoutes<Pexon::IpAddr>, FoundRoutes<Pexon::Ip6Addr>> {};

/// What is known of a frame once it has been read.
struct SampledFrame {
  SampledFrame(const Vek::Ptr<const Bridging::Config>& brConfig, const RoutesAhead& ahead)
      : parser(brConfig), routesAhead(ahead) {}

  /// What was received of the Ethernet frame, without outer header, trailer and check sequence.
  Pexon::ByteView data;
  /// The frame's length on the wire without its check sequence, which `data` falls short of when
  /// the frame was captured short.
  size_t wireLength = 0;
  /// The trailer names an output interface, though perhaps as 0.
  bool hasHwOutput = false;
  U32 hwOutIfIndex = 0;
  PktParser parser;
  IpHeader ip;
  const RoutesAhead& routesAhead;
};

/// A flow sample with storage for one element of each kind.
struct FlowSample : _SFLFlow_sample {
  _SFLFlow_sample_element routerElement;
  GatewayElement gatewayElement;
  _SFLFlow_sample_element headerElement;
  _SFLFlow_sample_element switchElement;
};

}  // namespace Sflow
