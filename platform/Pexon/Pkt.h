#pragma once

#include "Pexon/Address.h"
#include "Pexon/FrameSource.h"
#include "Vek/Ptr.h"

namespace Pexon {

namespace EtherType {
inline constexpr U16 ipv4 = 0x0800;
inline constexpr U16 vlanTag = 0x8100;
inline constexpr U16 ipv6 = 0x86dd;
}  // namespace EtherType

/// The addresses at the start of an Ethernet frame, laid out as on the wire.
struct EthHdr {
  EthAddr dst;
  EthAddr src;
};

/// A received frame. It refers to the bytes that were received of it, which belong to whoever
/// delivered it, and knows how long it is in whole (see FrameView).
class Pkt final : public Vek::PtrInterface {
 public:
  explicit Pkt(FrameView frame = {}) : frame_(frame) {}

  ByteView bytes() const { return frame_.bytes; }
  size_t totalLength() const { return frame_.length; }
  void frameIs(FrameView frame) { frame_ = frame; }

  /// The lengths and the first bytes in hexadecimal.
  std::string stringValue() const;

 private:
  FrameView frame_;
};

}  // namespace Pexon
