#pragma once

// A strict reader of sFlow version 5 datagrams. It shares no type or constant with the encoder, so
// that a mistake in one is not repeated in the other.

#include <optional>
#include <stdexcept>
#include <vector>

#include "Pexon/Address.h"
#include "Pexon/Wire.h"

namespace Testing {

using Bytes = std::vector<U8>;

struct HeaderRecord {
  U32 protocol = 0, frameLength = 0, stripped = 0;
  Bytes bytes;
  bool operator==(const HeaderRecord&) const = default;
};

struct SwitchRecord {
  U32 srcVlan = 0, srcPriority = 0, dstVlan = 0, dstPriority = 0;
  bool operator==(const SwitchRecord&) const = default;
};

struct RouterRecord {
  Pexon::IpGenAddr nexthop;
  U32 srcMask = 0, dstMask = 0;
  bool operator==(const RouterRecord&) const = default;
};

struct PathSegment {
  U32 type = 0;
  std::vector<U32> asNumbers;
  bool operator==(const PathSegment&) const = default;
};

struct GatewayRecord {
  Pexon::IpGenAddr nexthop;
  U32 as = 0, srcAs = 0, srcPeerAs = 0;
  std::vector<PathSegment> dstAsPath;
  std::vector<U32> communities;
  U32 localpref = 0;
  bool operator==(const GatewayRecord&) const = default;
};

struct FlowSample {
  U32 sequenceNumber = 0, sourceId = 0, rate = 0, pool = 0, drops = 0, input = 0, output = 0;
  /// The records' tags, in the order in which they came.
  std::vector<U32> tags;
  std::optional<HeaderRecord> header;
  std::optional<SwitchRecord> extendedSwitch;
  std::optional<RouterRecord> router;
  std::optional<GatewayRecord> gateway;
  bool operator==(const FlowSample&) const = default;
};

struct GenericRecord {
  U32 ifIndex = 0, ifType = 0;
  U64 speed = 0;
  U32 direction = 0, status = 0;
  U64 inOctets = 0;
  U32 inUcast = 0, inMulticast = 0, inBroadcast = 0, inDiscards = 0, inErrors = 0, inUnknown = 0;
  U64 outOctets = 0;
  U32 outUcast = 0, outMulticast = 0, outBroadcast = 0, outDiscards = 0, outErrors = 0;
  U32 promiscuous = 0;
  bool operator==(const GenericRecord&) const = default;
};

/// From the alignment errors to the symbol errors, in the order of the wire.
using EthernetRecord = std::array<U32, 13>;

struct LagPortRecord {
  Pexon::EthAddr actorSystem, partnerSystem;
  U32 attachedAggregate = 0;
  /// The actor's administrative and operational states, then the partner's.
  std::array<U8, 4> state{};
  /// Received LACPDUs, markers, marker responses, unknown and illegal, then the first three sent.
  std::array<U32, 8> counters{};
  bool operator==(const LagPortRecord&) const = default;
};

struct CounterSample {
  U32 sequenceNumber = 0, sourceId = 0;
  std::vector<U32> tags;
  std::optional<GenericRecord> generic;
  std::optional<EthernetRecord> ethernet;
  std::optional<LagPortRecord> lagPort;
  bool operator==(const CounterSample&) const = default;
};

struct Datagram {
  Pexon::IpGenAddr agentAddress;
  U32 subAgentId = 0, sequenceNumber = 0, uptimeMilliseconds = 0;
  std::vector<FlowSample> flowSamples;
  std::vector<CounterSample> counterSamples;
  bool operator==(const Datagram&) const = default;
};

class MalformedDatagram : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

/// Raises MalformedDatagram for a wrong length or count, a trailing byte, padding that is not
/// zero, an unknown version, type or tag, a repeated record, and a datagram without samples.
Datagram decodeDatagram(Pexon::ByteView bytes);

std::vector<FlowSample> flowSamplesOf(const std::vector<Datagram>& datagrams);
std::vector<CounterSample> counterSamplesOf(const std::vector<Datagram>& datagrams);

}  // namespace Testing
