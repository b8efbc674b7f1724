#pragma once

// Samples and their records, as a caller fills them in on its stack. Nothing here owns memory:
// elements and the arrays they point to need only outlive the call that writes the sample.

#include <span>
#include <variant>

#include "Pexon/Address.h"
#include "Pexon/Wire.h"

/// On the wire, type 1 with 4 bytes for an IPv4 address, and type 2 with 16 for any other.
using _SFLAddress = Pexon::IpGenAddr;

namespace Sfl {

/// What a sampler or a poller reports on. A datagram has no room for the instance.
struct DataSourceId {
  U32 ds_class = 0;
  U32 ds_index = 0;
  U32 ds_instance = 0;

  bool operator==(const DataSourceId&) const = default;
};

struct SampledHeader {
  static constexpr U32 tag = 1;
  static constexpr U32 ethernet = 1;

  U32 protocol = 0;
  U32 frameLength = 0;
  U32 stripped = 0;
  Pexon::ByteView bytes;
};

struct ExtendedSwitch {
  static constexpr U32 tag = 1001;

  U32 srcVlan = 0;
  U32 srcPriority = 0;
  U32 dstVlan = 0;
  U32 dstPriority = 0;
};

struct ExtendedRouter {
  static constexpr U32 tag = 1002;

  _SFLAddress nexthop;
  U32 srcMask = 0;
  U32 dstMask = 0;
};

struct AsPathSegment {
  static constexpr U32 set = 1;
  static constexpr U32 sequence = 2;

  U32 type = 0;
  std::span<const U32> asNumbers;
};

struct ExtendedGateway {
  static constexpr U32 tag = 1003;

  _SFLAddress nexthop;
  U32 as = 0;
  U32 srcAs = 0;
  U32 srcPeerAs = 0;
  std::span<const AsPathSegment> dstAsPath;
  std::span<const U32> communities;
  U32 localpref = 0;
};

struct GenericCounters {
  static constexpr U32 tag = 1;
  static constexpr U32 fullDuplex = 1;
  /// The bits of `ifStatus`.
  static constexpr U32 adminUp = 1;
  static constexpr U32 operUp = 2;

  U32 ifIndex = 0;
  U32 ifType = 0;
  U64 ifSpeed = 0;
  U32 ifDirection = 0;
  U32 ifStatus = 0;
  U64 ifInOctets = 0;
  U32 ifInUcastPkts = 0;
  U32 ifInMulticastPkts = 0;
  U32 ifInBroadcastPkts = 0;
  U32 ifInDiscards = 0;
  U32 ifInErrors = 0;
  U32 ifInUnknownProtos = 0;
  U64 ifOutOctets = 0;
  U32 ifOutUcastPkts = 0;
  U32 ifOutMulticastPkts = 0;
  U32 ifOutBroadcastPkts = 0;
  U32 ifOutDiscards = 0;
  U32 ifOutErrors = 0;
  U32 ifPromiscuousMode = 0;
};

struct EthernetCounters {
  static constexpr U32 tag = 2;

  U32 alignmentErrors = 0;
  U32 fcsErrors = 0;
  U32 singleCollisionFrames = 0;
  U32 multipleCollisionFrames = 0;
  U32 sqeTestErrors = 0;
  U32 deferredTransmissions = 0;
  U32 lateCollisions = 0;
  U32 excessiveCollisions = 0;
  U32 internalMacTransmitErrors = 0;
  U32 carrierSenseErrors = 0;
  U32 frameTooLongs = 0;
  U32 internalMacReceiveErrors = 0;
  U32 symbolErrors = 0;
};

struct LagPortCounters {
  static constexpr U32 tag = 7;

  Pexon::EthAddr actorSystemId;
  Pexon::EthAddr partnerSystemId;
  U32 attachedAggId = 0;
  U8 actorAdminState = 0;
  U8 actorOperState = 0;
  U8 partnerAdminState = 0;
  U8 partnerOperState = 0;
  U32 lacpdusRx = 0;
  U32 markersRx = 0;
  U32 markerResponsesRx = 0;
  U32 unknownRx = 0;
  U32 illegalRx = 0;
  U32 lacpdusTx = 0;
  U32 markersTx = 0;
  U32 markerResponsesTx = 0;
};

/// Storage for one record, of any of the given kinds, in a sample's list.
template <class... Records>
struct Element {
  Element* next = nullptr;
  std::variant<Records...> record;
};

/// A sample's records, which are sent in the order of the list.
template <class E>
struct ElementList {
  E* elements = nullptr;

  /// Stores `record` in `element` and puts that at the head of the list.
  template <class Record>
  void prepend(E& element, const Record& record) {
    element.record.template emplace<Record>(record);
    element.next = elements;
    elements = &element;
  }
};

}  // namespace Sfl

using _SFLFlow_sample_element = Sfl::Element<Sfl::SampledHeader, Sfl::ExtendedSwitch,
                                             Sfl::ExtendedRouter, Sfl::ExtendedGateway>;
using _SFLCounters_sample_element =
    Sfl::Element<Sfl::GenericCounters, Sfl::EthernetCounters, Sfl::LagPortCounters>;

/// The sampler adds the sequence number, the source, the rate and the drops.
struct _SFLFlow_sample : Sfl::ElementList<_SFLFlow_sample_element> {
  static constexpr U32 tag = 1;

  U32 samplePool = 0;
  U32 input = 0;
  U32 output = 0;
};

/// The poller adds the sequence number and the source.
struct _SFLCounters_sample : Sfl::ElementList<_SFLCounters_sample_element> {
  static constexpr U32 tag = 2;
};
