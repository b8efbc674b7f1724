/*
 * Turns fields, records and lists into wire bytes through overloads chosen by type, which call
 * each other until they reach integers and byte runs. A sample is encoded in two passes:
 * encodedSize() runs the fields against a counter, and encode() runs them again into room of that
 * size. Records inside a sample are measured the same way just before they are written, since each
 * length stands in front of its contents.
 */
#pragma once

#include "Sfl/Records.h"

namespace Sfl {

/// Takes a Pexon::WireWriter's place to count the bytes that it would write.
struct Measure {
  size_t size = 0;

  void bytes(Pexon::ByteView source) { size += source.size(); }
  void zeros(size_t count) { size += count; }
  void u8(U8) { size += sizeof(U8); }
  void u32(U32) { size += sizeof(U32); }
  void u64(U64) { size += sizeof(U64); }
};

// Declared ahead for putTagged(), while the definition needs the complete Encoder.
template <class... Fields>
size_t encodedSize(const Fields&... fields);

/// The wire form of every field and record. `Out` is a Pexon::WireWriter or a Measure: one
/// description serves both, so a length never disagrees with the bytes that follow it.
template <class Out>
class Encoder {
 public:
  explicit Encoder(Out& out) : out_(out) {}

  // The fold runs from left to right, so the order of the arguments is the order on the wire.
  template <class... Fields>
  void put(const Fields&... fields) {
    (putOne(fields), ...);
  }

 private:
  static constexpr U32 ipv4Type = 1;
  static constexpr U32 ipv6Type = 2;

  void putOne(U8 value) { out_.u8(value); }
  void putOne(U32 value) { out_.u32(value); }
  void putOne(U64 value) { out_.u64(value); }
  // A fixed-size address carries no count, only padding: its 6 bytes take 8.
  void putOne(const Pexon::EthAddr& address) { putPadded(address.bytes()); }

  void putOne(const _SFLAddress& address) {
    if (address.isIpv4()) {
      put(ipv4Type);
      out_.bytes(address.v4Addr().bytes());
    } else {
      put(ipv6Type);
      out_.bytes(address.v6Addr().bytes());
    }
  }

  // The count is the length before padding, so a reader can tell data from filler. Five bytes take
  // 12: the count, the data and three zeros.
  void putOne(Pexon::ByteView bytes) {
    putCount(bytes.size());
    putPadded(bytes);
  }

  // A span of U8 does not come here, because the plain overload above wins over an equally good
  // template.
  template <class Item>
  void putOne(std::span<const Item> list) {
    putCount(list.size());
    for (const Item& item : list) put(item);
  }

  // Also accepts a whole flow or counters sample, deduced as its base class. That writes the
  // records alone, so the sample's own fields must be passed separately, ahead of it.
  template <class E>
  void putOne(const ElementList<E>& list) {
    // The count precedes the records, so the list is walked twice. An empty list is just a count
    // of zero.
    size_t count = 0;
    for (const E* element = list.elements; element; element = element->next) ++count;
    putCount(count);
    for (const E* element = list.elements; element; element = element->next) {
      std::visit([this](const auto& record) { this->putTagged(record); }, element->record);
    }
  }

  void putOne(const SampledHeader& r) { put(r.protocol, r.frameLength, r.stripped, r.bytes); }
  void putOne(const ExtendedSwitch& r) { put(r.srcVlan, r.srcPriority, r.dstVlan, r.dstPriority); }
  void putOne(const ExtendedRouter& r) { put(r.nexthop, r.srcMask, r.dstMask); }
  void putOne(const AsPathSegment& r) { put(r.type, r.asNumbers); }

  void putOne(const ExtendedGateway& r) {
    // The path is a counted list of segments, each with a counted list of its own: a segment of
    // two numbers takes 16 bytes.
    put(r.nexthop, r.as, r.srcAs, r.srcPeerAs, r.dstAsPath, r.communities, r.localpref);
  }

  void putOne(const GenericCounters& r) {
    put(r.ifIndex, r.ifType, r.ifSpeed, r.ifDirection, r.ifStatus);
    put(r.ifInOctets, r.ifInUcastPkts, r.ifInMulticastPkts, r.ifInBroadcastPkts, r.ifInDiscards,
        r.ifInErrors, r.ifInUnknownProtos);
    put(r.ifOutOctets, r.ifOutUcastPkts, r.ifOutMulticastPkts, r.ifOutBroadcastPkts,
        r.ifOutDiscards, r.ifOutErrors, r.ifPromiscuousMode);
  }

  void putOne(const EthernetCounters& r) {
    put(r.alignmentErrors, r.fcsErrors, r.singleCollisionFrames, r.multipleCollisionFrames,
        r.sqeTestErrors, r.deferredTransmissions, r.lateCollisions, r.excessiveCollisions,
        r.internalMacTransmitErrors, r.carrierSenseErrors, r.frameTooLongs,
        r.internalMacReceiveErrors, r.symbolErrors);
  }

  void putOne(const LagPortCounters& r) {
    put(r.actorSystemId, r.partnerSystemId, r.attachedAggId);
    // These four single bytes fill one 4-byte word together, so they go without padding. One more
    // or fewer would misalign all that follows.
    put(r.actorAdminState, r.actorOperState, r.partnerAdminState, r.partnerOperState);
    put(r.lacpdusRx, r.markersRx, r.markerResponsesRx, r.unknownRx, r.illegalRx, r.lacpdusTx,
        r.markersTx, r.markerResponsesTx);
  }

  template <class Record>
  void putTagged(const Record& record) {
    put(Record::tag);
    // The length covers the record's body, without the tag or itself. An ExtendedSwitch has 16
    // here and takes 24 bytes in all.
    putCount(encodedSize(record));
    put(record);
  }

  void putCount(size_t count) { put(static_cast<U32>(count)); }

  void putPadded(Pexon::ByteView bytes) {
    out_.bytes(bytes);
    // Negating an unsigned size and taking the remainder gives the distance to the next multiple
    // of 4: 2 for a size of 6, and 0 for 8.
    out_.zeros(-bytes.size() % sizeof(U32));
  }

  Out& out_;
};

template <class... Fields>
size_t encodedSize(const Fields&... fields) {
  Measure measure;
  Encoder<Measure>{measure}.put(fields...);
  return measure.size;
}

/// Writes the fields, in order, at the start of `room`, which must hold them.
template <class... Fields>
void encode(std::span<U8> room, const Fields&... fields) {
  Pexon::WireWriter writer(room);
  Encoder<Pexon::WireWriter>{writer}.put(fields...);
  VEK_ASSERT(writer.ok());
}

}  // namespace Sfl
