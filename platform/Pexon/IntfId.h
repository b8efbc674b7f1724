#pragma once

#include <bit>

#include "Pexon/Value.h"

namespace Pexon {

/// An interface: "Ethernet3", "Ethernet3/1", "Ethernet3/1/2", "Port-Channel7", "Vlan10",
/// "Loopback0", "Management1" or "Cpu". It is one word, which sorts naturally (Ethernet2 before
/// Ethernet10). The empty id, whose name is empty, sorts first.
class IntfId {
 public:
  enum class Kind : U8 { none, cpu, ethernet, loopback, management, portChannel, vlan };

  /// The largest number in a name.
  static constexpr U32 maxNumber = 999'999;

  constexpr IntfId() = default;
  constexpr IntfId(Kind kind, U32 number) : value_(pack(kind) | field(0, number)) {}
  /// Raises RangeException for a text that is no interface's name.
  explicit IntfId(std::string_view name)
      : IntfId(parsedOrThrow(parse(name), name, "an interface name")) {}

  static constexpr IntfId cpu() {
    IntfId id;
    id.value_ = pack(Kind::cpu);
    return id;
  }

  /// Each id has exactly one name: "Ethernet01" is none. The empty text gives the empty id.
  static std::optional<IntfId> parse(std::string_view name);
  std::string stringValue() const;

  constexpr bool empty() const { return value_ == 0; }
  constexpr Kind kind() const { return static_cast<Kind>(value_ >> kindShift); }
  /// The first number in the name.
  constexpr U32 number() const { return storedField(0) - 1; }

  size_t hash() const { return value_; }
  /// Interfaces that follow each other in key order, such as "Ethernet7/1" and "Ethernet7/2", have
  /// ranks that follow each other; those whose names differ elsewhere are far apart.
  constexpr U64 rank() const {
    constexpr U64 scatter = 0x9e3779b97f4a7c15;
    constexpr U64 fieldMask = (U64{1} << fieldBits) - 1;
    constexpr U64 laterFields = (U64{1} << (fields - 1) * fieldBits) - 1;
    // Most names have one number, which counts up from one port to the next.
    if ((value_ & laterFields) == 0) return value_ >> (fields - 1) * fieldBits;
    const int last = std::countr_zero(value_ & laterFields) / fieldBits * fieldBits;
    return (value_ >> last >> fieldBits) * scatter + (value_ >> last & fieldMask);
  }
  constexpr auto operator<=>(const IntfId&) const = default;

 private:
  // The kind, then three numbers, each stored plus one so that zero means absent.
  static constexpr int fields = 3;
  static constexpr int fieldBits = 20;
  static constexpr int kindShift = fields * fieldBits;

  static constexpr int shift(int index) { return (fields - 1 - index) * fieldBits; }
  static constexpr U64 pack(Kind kind) { return U64{static_cast<U8>(kind)} << kindShift; }
  static constexpr U64 field(int index, U32 number) { return U64{number + 1} << shift(index); }
  constexpr U32 storedField(int index) const {
    return static_cast<U32>(value_ >> shift(index)) & ((1U << fieldBits) - 1);
  }

  U64 value_ = 0;
};

/// A VLAN id from 1 to 4094, or 0 for none.
class VlanIdOrNone {
 public:
  static constexpr U16 max = 4094;

  constexpr VlanIdOrNone() = default;
  /// Raises RangeException above `max`; the frame path compares first.
  constexpr explicit VlanIdOrNone(U32 value) : value_(static_cast<U16>(value)) {
    if (value > max) Vek::throwRangeException("VlanIdOrNone::value > 4094 not allowed");
  }
  constexpr operator U16() const { return value_; }

 private:
  U16 value_ = 0;
};

struct EthIntfId {
  static constexpr bool isEthIntfId(IntfId intf) { return intf.kind() == IntfId::Kind::ethernet; }
};

struct PortChannelIntfId {
  static constexpr bool isPortChannelIntfId(IntfId intf) {
    return intf.kind() == IntfId::Kind::portChannel;
  }
};

struct VlanIntfId {
  static constexpr bool isVlanIntfId(IntfId intf) { return intf.kind() == IntfId::Kind::vlan; }
  static constexpr VlanIdOrNone vlanId(IntfId intf) { return VlanIdOrNone(intf.number()); }
  /// The interface "Vlan%d".
  static constexpr IntfId intfId(U16 vlan) { return {IntfId::Kind::vlan, vlan}; }
};

}  // namespace Pexon

namespace Bridging {
using VlanIdOrNone = Pexon::VlanIdOrNone;
}  // namespace Bridging
