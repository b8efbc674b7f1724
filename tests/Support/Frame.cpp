/*
 * Builds Ethernet frames as bytes. Frame::bytes() fills a buffer with a counting pattern and
 * writes the headers over its start, so the rest of the pattern is the payload. The IP writers
 * take their lengths from the space left in the writer, so they must run right after the EtherType
 * is written.
 */
#include "tests/Support/Frame.h"

#include <numeric>

#include "Pexon/Pkt.h"

namespace Testing {

namespace {

constexpr size_t ethHeaderSize = 14;
constexpr size_t tagSize = 4;
constexpr size_t ipv4HeaderSize = 20;
constexpr size_t ipv6HeaderSize = 40;
constexpr size_t trailerSize = 8;
constexpr U8 hopLimit = 64;

U16 internetChecksum(Pexon::ByteView bytes) {
  U32 sum = 0;
  for (Pexon::WireReader reader(bytes); !reader.rest().empty();) sum += reader.u16();
  while (sum > 0xffff) sum = (sum & 0xffff) + (sum >> 16);
  // Carries are folded back in before the complement: 0x1fffe becomes 0xffff, which gives 0.
  return static_cast<U16>(~sum);
}

void writeIpv4(const Frame& frame, Pexon::WireWriter& out) {
  constexpr U8 versionAndLength = 0x45;
  // Taken before the first write, so that it spans header and payload, as the total length does.
  const Pexon::ByteView packet = out.rest();
  out.u8(versionAndLength);
  out.u8(static_cast<U8>(frame.dscp << 2));
  out.u16(static_cast<U16>(packet.size()));
  out.u32(0);
  out.u8(hopLimit);
  out.u8(frame.protocol);
  // A second writer stays at the checksum field while `out` moves on; the sum needs the finished
  // header with zero in that field.
  Pexon::WireWriter checksum(out.rest());
  out.u16(0);
  out.raw(frame.srcIp.v4Addr());
  out.raw(frame.dstIp.v4Addr());
  checksum.u16(internetChecksum(packet.first(ipv4HeaderSize)));
}

void writeIpv6(const Frame& frame, Pexon::WireWriter& out) {
  const size_t payloadSize = out.rest().size() - ipv6HeaderSize;
  // The DSCP is the upper six bits of the traffic class, which starts below the version's four.
  out.u32(6U << 28 | U32{frame.dscp} << 22);
  out.u16(static_cast<U16>(payloadSize));
  out.u8(frame.protocol);
  out.u8(hopLimit);
  out.raw(frame.srcIp.v6Addr());
  out.raw(frame.dstIp.v6Addr());
}

}  // namespace

Frame Frame::ip(std::string_view source, std::string_view destination) const {
  Frame frame = *this;
  frame.srcIp = Pexon::IpGenAddr(source);
  frame.dstIp = Pexon::IpGenAddr(destination);
  return frame;
}

std::vector<U8> Frame::bytes() const {
  const bool ipv4 = dstIp.isIpv4();
  const bool ipv6 = dstIp.family() == Pexon::AddressFamily::ipv6;
  const size_t ipHeaderSize = ipv4 ? ipv4HeaderSize : ipv6 ? ipv6HeaderSize : 0;
  // `size` is a minimum: one tag and IPv4 need 14 + 4 + 20 = 38 bytes even if it is less.
  std::vector<U8> frame(std::max(size, ethHeaderSize + tags.size() * tagSize + ipHeaderSize));
  std::iota(frame.begin(), frame.end(), U8{0});

  Pexon::WireWriter out(frame);
  out.raw(Pexon::EthHdr{dst, src});
  for (const U16 tag : tags) {
    out.u16(Pexon::EtherType::vlanTag);
    out.u16(tag);
  }
  out.u16(ipv4 ? Pexon::EtherType::ipv4 : ipv6 ? Pexon::EtherType::ipv6 : etherType);
  if (ipv4) writeIpv4(*this, out);
  if (ipv6) writeIpv6(*this, out);
  return frame;
}

std::vector<U8> Frame::sampled(std::optional<U32> outIfIndex) const {
  std::vector<U8> frame = bytes();
  frame.resize(frame.size() + trailerSize);
  Pexon::WireWriter trailer(std::span<U8>{frame}.last(trailerSize));
  // Tells an interface index of 0 from none, as both write 0 below.
  trailer.u8(outIfIndex ? 1 : 0);
  trailer.zeros(3);
  trailer.raw(outIfIndex.value_or(0));
  return frame;
}

std::vector<U8> withOuterHeader(const std::vector<U8>& sampled) {
  std::vector<U8> frame = Frame{.etherType = 0x8130, .size = ethHeaderSize}.bytes();
  frame.insert(frame.end(), sampled.begin(), sampled.end());
  return frame;
}

}  // namespace Testing
