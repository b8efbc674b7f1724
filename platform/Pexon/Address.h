#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "Pexon/Value.h"

namespace Pexon {

/// An address of N bytes in network order: IPv4, Ethernet or IPv6. It is laid out as on the wire.
template <size_t N>
class Address {
 public:
  using Bytes = std::array<U8, N>;
  static constexpr U8 bits = N * 8;

  constexpr Address() = default;
  constexpr explicit Address(const Bytes& bytes) : bytes_(bytes) {}
  /// Raises RangeException for a bad text.
  explicit Address(std::string_view text)
      : Address(parsedOrThrow(parse(text), text, "an address")) {}

  static std::optional<Address> parse(std::string_view text);
  std::string stringValue() const;

  static Address copyFromBuffer(const void* buffer) {
    Address address;
    std::memcpy(address.bytes_.data(), buffer, N);
    return address;
  }
  void copyToBuffer(void* buffer) const { std::memcpy(buffer, bytes_.data(), N); }
  const Bytes& bytes() const { return bytes_; }

  bool isZero() const { return *this == Address(); }

  /// A group address. The Ethernet broadcast address is one; the IPv4 one is not.
  bool isMulticast() const {
    if constexpr (N == 4) return (bytes_[0] & 0xf0) == 0xe0;
    if constexpr (N == 6) return (bytes_[0] & 0x01) != 0;
    return bytes_[0] == 0xff;
  }

  bool isBroadcast() const {
    return std::ranges::all_of(bytes_, [](U8 byte) { return byte == 0xff; });
  }

  /// The address with all but its first `length` bits cleared.
  Address masked(U8 length) const
    requires(N != 6)
  {
    const Address mask(masks[std::min(length, bits)]);
    if constexpr (N > sizeof(U64)) {
      return std::bit_cast<Address>(std::array{head() & mask.head(), tail() & mask.tail()});
    } else {
      const Head kept = head() & mask.head();
      return copyFromBuffer(&kept);
    }
  }

  size_t hash() const { return head() ^ std::rotl(tail() * U64{0xff51afd7ed558ccd}, 29); }

  bool operator==(const Address& other) const {
    return ((head() ^ other.head()) | (tail() ^ other.tail())) == 0;
  }
  auto operator<=>(const Address&) const = default;

 private:
  // The address as one or two machine words, for the frame path cannot afford a loop over bytes.
  using Head = std::conditional_t<(N > sizeof(U64)), U64, U32>;
  using Tail = std::conditional_t<(N > sizeof(U64)), U64, U16>;

  Head head() const {
    Head word = 0;
    std::memcpy(&word, bytes_.data(), sizeof(Head));
    return word;
  }
  U64 tail() const {
    Tail word = 0;
    std::memcpy(&word, bytes_.data() + sizeof(Head), N - sizeof(Head));
    return word;
  }

  /// By prefix length.
  static constexpr auto masks = [] {
    std::array<Bytes, bits + 1> all{};
    for (size_t bit = 0; bit < bits; ++bit) {
      all[bit + 1] = all[bit];
      all[bit + 1][bit / 8] |= static_cast<U8>(0x80 >> bit % 8);
    }
    return all;
  }();

  Bytes bytes_{};
};

using IpAddr = Address<4>;
using EthAddr = Address<6>;
using Ip6Addr = Address<16>;

inline constexpr Ip6Addr ip6AddrZero;

enum class AddressFamily : U8 { none = 0, ipv4 = 1, ipv6 = 2 };

/// An IPv4 address, an IPv6 address, or none.
class IpGenAddr {
 public:
  IpGenAddr() = default;
  IpGenAddr(IpAddr address) : family_(AddressFamily::ipv4) {
    address_ = std::bit_cast<Ip6Addr>(std::array<U32, 4>{std::bit_cast<U32>(address)});
  }
  IpGenAddr(const Ip6Addr& address) : family_(AddressFamily::ipv6), address_(address) {}
  explicit IpGenAddr(std::string_view text)
      : IpGenAddr(parsedOrThrow(parse(text), text, "an IP address")) {}

  static std::optional<IpGenAddr> parse(std::string_view text);
  std::string stringValue() const;

  AddressFamily family() const { return family_; }
  bool isIpv4() const { return family_ == AddressFamily::ipv4; }
  IpAddr v4Addr() const { return IpAddr::copyFromBuffer(address_.bytes().data()); }
  const Ip6Addr& v6Addr() const { return address_; }

  size_t hash() const { return address_.hash() + static_cast<size_t>(family_); }
  auto operator<=>(const IpGenAddr&) const = default;

 private:
  AddressFamily family_ = AddressFamily::none;
  Ip6Addr address_;
};

/// An interface's address with the length of its subnet: "10.0.0.1/24".
template <class Addr>
struct AddrWithMask {
  Addr address;
  U8 length = 0;

  static std::optional<AddrWithMask> parse(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == text.npos) return std::nullopt;
    const auto address = Addr::parse(text.substr(0, slash));
    const auto length = parseNumber(text.substr(slash + 1), Addr::bits);
    if (!address || !length) return std::nullopt;
    return AddrWithMask{*address, static_cast<U8>(*length)};
  }
  std::string stringValue() const { return address.stringValue() + '/' + std::to_string(length); }

  size_t hash() const { return std::rotl(address.hash(), 8) + length; }
  auto operator<=>(const AddrWithMask&) const = default;
};

using IpAddrWithMask = AddrWithMask<IpAddr>;
using Ip6AddrWithMask = AddrWithMask<Ip6Addr>;

/// A range of addresses. The bits beyond its length are zero.
template <class Addr>
class BasicPrefix {
 public:
  BasicPrefix() = default;
  /// The prefix of that length, at most `Addr::bits`, which holds `address`.
  BasicPrefix(const Addr& address, U8 length) : value_{address.masked(length), length} {}
  explicit BasicPrefix(std::string_view text)
      : BasicPrefix(parsedOrThrow(parse(text), text, "a prefix")) {}

  /// No value for a text with bits set beyond the length.
  static std::optional<BasicPrefix> parse(std::string_view text) {
    const auto value = AddrWithMask<Addr>::parse(text);
    if (!value || value->address.masked(value->length) != value->address) return std::nullopt;
    return BasicPrefix(value->address, value->length);
  }
  std::string stringValue() const { return value_.stringValue(); }

  const Addr& address() const { return value_.address; }
  U8 length() const { return value_.length; }
  bool contains(const Addr& other) const { return other.masked(length()) == address(); }

  size_t hash() const { return value_.hash(); }
  auto operator<=>(const BasicPrefix&) const = default;

 private:
  AddrWithMask<Addr> value_;
};

using Prefix = BasicPrefix<IpAddr>;
using Ip6Prefix = BasicPrefix<Ip6Addr>;

/// A prefix of either family, or none.
class IpGenPrefix {
 public:
  IpGenPrefix() = default;
  template <class Addr>
  IpGenPrefix(const BasicPrefix<Addr>& prefix)
      : address_(prefix.address()), length_(prefix.length()) {}
  explicit IpGenPrefix(std::string_view text)
      : IpGenPrefix(parsedOrThrow(parse(text), text, "a prefix")) {}

  static std::optional<IpGenPrefix> parse(std::string_view text);
  std::string stringValue() const { return address_.stringValue() + '/' + std::to_string(length_); }

  const IpGenAddr& address() const { return address_; }
  U8 length() const { return length_; }
  Prefix v4Prefix() const { return {address_.v4Addr(), length_}; }
  Ip6Prefix v6Prefix() const { return {address_.v6Addr(), length_}; }

  size_t hash() const { return std::rotl(address_.hash(), 8) + length_; }
  auto operator<=>(const IpGenPrefix&) const = default;

 private:
  IpGenAddr address_;
  U8 length_ = 0;
};

/// A UDP destination. The empty one is all zero.
template <class Addr>
struct AddrAndPort {
  Addr address;
  U16 port = 0;

  /// "192.0.2.1:6343" or "[2001:db8::1]:6343".
  std::string stringValue() const {
    const std::string host = address.stringValue();
    return (std::same_as<Addr, Ip6Addr> ? '[' + host + ']' : host) + ':' + std::to_string(port);
  }

  size_t hash() const { return std::rotl(address.hash(), 16) + port; }
  auto operator<=>(const AddrAndPort&) const = default;
};

using IpAndPort = AddrAndPort<IpAddr>;
using Ip6AndPort = AddrAndPort<Ip6Addr>;

/// A host name or address literal, not yet resolved, and a port.
struct HostAndPort {
  std::string host;
  U16 port = 0;

  std::string stringValue() const { return host + ':' + std::to_string(port); }
  auto operator<=>(const HostAndPort&) const = default;
};

using AutonomousSystem = U32;

}  // namespace Pexon
