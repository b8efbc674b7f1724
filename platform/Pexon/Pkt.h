#pragma once

#include "Pexon/Address.h"
#include "Pexon/Wire.h"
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

/// A received frame. It refers to its bytes, which belong to whoever delivered it.
class Pkt final : public Vek::PtrInterface {
 public:
  explicit Pkt(ByteView bytes = {}) : bytes_(bytes) {}

  ByteView bytes() const { return bytes_; }
  void bytesIs(ByteView bytes) { bytes_ = bytes; }

  /// The length and the first bytes in hexadecimal.
  std::string stringValue() const;

 private:
  ByteView bytes_;
};

}  // namespace Pexon
