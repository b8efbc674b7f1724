/*
 * Converts addresses and prefixes between text and network-order bytes. Ethernet text is handled
 * here by hand, IPv4 and IPv6 text by the C library's inet_pton and inet_ntop. The types for
 * either family try IPv4 first and then IPv6, and a bad text gives no value instead of an
 * exception.
 */
#include "Pexon/Address.h"

#include <arpa/inet.h>

#include <cstdio>

namespace Pexon {
namespace {

template <size_t N>
constexpr int socketFamily = N == 4 ? AF_INET : AF_INET6;

constexpr std::string_view ethAddrPattern = "00:00:00:00:00:00";

std::optional<EthAddr> parseEthAddr(std::string_view text) {
  if (text.size() != ethAddrPattern.size()) return std::nullopt;
  EthAddr::Bytes bytes;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char* digits = &text[i * 3];
    if (i > 0 && digits[-1] != ':') return std::nullopt;
    // Both characters must be hexadecimal digits: for "1:" from_chars stops after one, so the end
    // pointer differs.
    if (std::from_chars(digits, digits + 2, bytes[i], 16).ptr != digits + 2) return std::nullopt;
  }
  return EthAddr(bytes);
}

}  // namespace

template <size_t N>
std::optional<Address<N>> Address<N>::parse(std::string_view text) {
  if constexpr (N == 6) {
    return parseEthAddr(text);
  } else {
    std::array<char, INET6_ADDRSTRLEN> terminated{};
    // inet_pton reads up to a zero byte, so the text must leave room for one, and an inner one
    // would hide whatever follows it.
    if (text.size() >= terminated.size() || text.find('\0') != text.npos) return std::nullopt;
    text.copy(terminated.data(), text.size());
    Bytes bytes;
    if (inet_pton(socketFamily<N>, terminated.data(), bytes.data()) != 1) return std::nullopt;
    return Address(bytes);
  }
}

template <size_t N>
std::string Address<N>::stringValue() const {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if constexpr (N == 6) {
    std::snprintf(text.data(), text.size(), "%02x:%02x:%02x:%02x:%02x:%02x", bytes_[0], bytes_[1],
                  bytes_[2], bytes_[3], bytes_[4], bytes_[5]);
  } else {
    inet_ntop(socketFamily<N>, bytes_.data(), text.data(), text.size());
  }
  return text.data();
}

// The members defined above are compiled for these sizes only.
template class Address<4>;
template class Address<6>;
template class Address<16>;

std::optional<IpGenAddr> IpGenAddr::parse(std::string_view text) {
  if (const auto address = IpAddr::parse(text)) return *address;
  return Ip6Addr::parse(text);
}

std::string IpGenAddr::stringValue() const {
  if (family_ == AddressFamily::none) return {};
  return isIpv4() ? v4Addr().stringValue() : v6Addr().stringValue();
}

std::optional<IpGenPrefix> IpGenPrefix::parse(std::string_view text) {
  if (const auto prefix = Prefix::parse(text)) return *prefix;
  return Ip6Prefix::parse(text);
}

}  // namespace Pexon
