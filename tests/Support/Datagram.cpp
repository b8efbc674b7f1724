/*
 * Decodes a datagram in one forward pass that throws at the first thing it cannot accept.
 * decodeDatagram wraps the bytes in a Reader, and readTaggedList hands each sample, and within it
 * each record, to a nested Reader limited to that item's stated length. The readOne overloads
 * choose the wire form from a field's C++ type, so the order of the arguments to read() is the
 * order on the wire, and a member's type fixes how many bytes it takes.
 */
#include "tests/Support/Datagram.h"

namespace Testing {
namespace {

void require(bool condition, const char* problem) {
  if (!condition) throw MalformedDatagram(problem);
}

/// Reads one length-delimited piece of a datagram, and throws at the first read beyond it.
class Reader {
 public:
  explicit Reader(Pexon::ByteView bytes) : wire_(bytes) {}

  template <class... Fields>
  void read(Fields&... fields) {
    (readOne(fields), ...);
    // The fold reads the fields from left to right, and this one check after the last covers them
    // all.
    require(wire_.ok(), "a field runs past the end");
  }

  U32 word() {
    U32 value = 0;
    read(value);
    return value;
  }

  /// Calls `readItem(tag, reader)` for each item of a list of tagged items.
  template <class ReadItem>
  void readTaggedList(ReadItem readItem) {
    // Nothing is reserved from the count, so one that is too large ends in a throw when the next
    // tag cannot be read.
    for (U32 left = word(); left > 0; --left) {
      const U32 tag = word();
      Reader item(take(word()));
      readItem(tag, item);
      // An item must use its whole length: 20 stated for a switch record, whose four words take
      // 16, leaves 4 and throws.
      item.requireEnd();
    }
  }

  void requireEnd() const { require(wire_.rest().empty(), "bytes are left over"); }

 private:
  Pexon::ByteView take(size_t count) {
    const Pexon::ByteView bytes = wire_.bytes(count);
    // Checked before the view is handed out, so callers may use all `count` bytes.
    require(wire_.ok(), "a length runs past the end");
    return bytes;
  }

  Pexon::ByteView takePadded(size_t count) {
    const Pexon::ByteView bytes = take(count);
    // The outer modulo keeps aligned lengths free of padding: 6 is followed by 2 bytes, 8 by none.
    for (const U8 pad : take((4 - count % 4) % 4)) require(pad == 0, "padding is not zero");
    return bytes;
  }

  void readOne(U8& value) { value = wire_.u8(); }
  void readOne(U32& value) { value = wire_.u32(); }
  void readOne(U64& value) { value = wire_.u64(); }
  void readOne(Pexon::EthAddr& mac) { mac = Pexon::EthAddr::copyFromBuffer(takePadded(6).data()); }

  void readOne(Pexon::IpGenAddr& address) {
    const U32 type = word();
    require(type == 1 || type == 2, "unknown address type");
    // The type decides how many bytes follow. A short address is caught by the check in the read()
    // that called this.
    address = type == 1 ? Pexon::IpGenAddr(wire_.raw<Pexon::IpAddr>())
                        : Pexon::IpGenAddr(wire_.raw<Pexon::Ip6Addr>());
  }

  void readOne(Bytes& bytes) {
    // The length leaves out the padding: for 5, 8 bytes are consumed and 5 kept.
    const Pexon::ByteView view = takePadded(word());
    bytes.assign(view.begin(), view.end());
  }

  template <class Item>
  void readOne(std::vector<Item>& list) {
    for (U32 left = word(); left > 0; --left) read(list.emplace_back());
  }

  template <class Item, size_t n>
  void readOne(std::array<Item, n>& items) {
    // Unlike a vector, an array has no count on the wire, and its U8 items are not padded.
    for (Item& item : items) read(item);
  }

  template <class Record>
  void readOne(std::optional<Record>& record) {
    // Must come before emplace(), which would silently replace the first record.
    require(!record, "a record is repeated");
    read(record.emplace());
  }

  void readOne(HeaderRecord& r) { read(r.protocol, r.frameLength, r.stripped, r.bytes); }
  void readOne(SwitchRecord& r) { read(r.srcVlan, r.srcPriority, r.dstVlan, r.dstPriority); }
  void readOne(RouterRecord& r) { read(r.nexthop, r.srcMask, r.dstMask); }
  void readOne(PathSegment& r) { read(r.type, r.asNumbers); }

  void readOne(GatewayRecord& r) {
    read(r.nexthop, r.as, r.srcAs, r.srcPeerAs, r.dstAsPath, r.communities, r.localpref);
  }

  void readOne(GenericRecord& r) {
    read(r.ifIndex, r.ifType, r.speed, r.direction, r.status);
    read(r.inOctets, r.inUcast, r.inMulticast, r.inBroadcast, r.inDiscards, r.inErrors,
         r.inUnknown);
    read(r.outOctets, r.outUcast, r.outMulticast, r.outBroadcast, r.outDiscards, r.outErrors);
    read(r.promiscuous);
  }

  void readOne(LagPortRecord& r) {
    read(r.actorSystem, r.partnerSystem, r.attachedAggregate, r.state, r.counters);
  }

  void readOne(FlowSample& s) {
    read(s.sequenceNumber, s.sourceId, s.rate, s.pool, s.drops, s.input, s.output);
    readTaggedList([&s](U32 tag, Reader& record) {
      // Kept because the optionals below do not show the order of the records.
      s.tags.push_back(tag);
      if (tag == 1) return record.read(s.header);
      if (tag == 1001) return record.read(s.extendedSwitch);
      if (tag == 1002) return record.read(s.router);
      if (tag == 1003) return record.read(s.gateway);
      throw MalformedDatagram("unknown flow record");
    });
  }

  void readOne(CounterSample& s) {
    read(s.sequenceNumber, s.sourceId);
    readTaggedList([&s](U32 tag, Reader& record) {
      s.tags.push_back(tag);
      if (tag == 1) return record.read(s.generic);
      if (tag == 2) return record.read(s.ethernet);
      if (tag == 7) return record.read(s.lagPort);
      throw MalformedDatagram("unknown counter record");
    });
  }

  Pexon::WireReader wire_;
};

template <class Sample>
std::vector<Sample> gather(const std::vector<Datagram>& datagrams,
                           std::vector<Sample> Datagram::* kind) {
  // `kind` selects the list to join; samples keep the order of their datagrams.
  std::vector<Sample> all;
  for (const Datagram& datagram : datagrams) {
    all.insert(all.end(), (datagram.*kind).begin(), (datagram.*kind).end());
  }
  return all;
}

}  // namespace

Datagram decodeDatagram(Pexon::ByteView bytes) {
  Reader reader(bytes);
  Datagram d;
  // Comes first, as the layout read below holds for this version alone.
  require(reader.word() == 5, "unknown version");
  reader.read(d.agentAddress, d.subAgentId, d.sequenceNumber, d.uptimeMilliseconds);
  reader.readTaggedList([&d](U32 tag, Reader& sample) {
    if (tag == 1) return sample.read(d.flowSamples.emplace_back());
    if (tag == 2) return sample.read(d.counterSamples.emplace_back());
    throw MalformedDatagram("unknown sample");
  });
  reader.requireEnd();
  // A sample count of zero passes readTaggedList, so it is refused here.
  require(!d.flowSamples.empty() || !d.counterSamples.empty(), "there is no sample");
  return d;
}

std::vector<FlowSample> flowSamplesOf(const std::vector<Datagram>& datagrams) {
  return gather(datagrams, &Datagram::flowSamples);
}

std::vector<CounterSample> counterSamplesOf(const std::vector<Datagram>& datagrams) {
  return gather(datagrams, &Datagram::counterSamples);
}

}  // namespace Testing
