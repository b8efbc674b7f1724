#pragma once

#include <netinet/in.h>

#include "Pexon/Address.h"
#include "Pexon/Wire.h"

namespace Sflow::Api {

/// An address and a port as the socket calls take them.
class SocketAddress {
 public:
  explicit SocketAddress(const Pexon::IpAndPort& endpoint)
      : ipv4_{.sin_family = AF_INET, .sin_port = Pexon::networkOrder(endpoint.port)},
        size_(sizeof(ipv4_)) {
    endpoint.address.copyToBuffer(&ipv4_.sin_addr);
  }
  explicit SocketAddress(const Pexon::Ip6AndPort& endpoint)
      : ipv6_{.sin6_family = AF_INET6, .sin6_port = Pexon::networkOrder(endpoint.port)},
        size_(sizeof(ipv6_)) {
    endpoint.address.copyToBuffer(&ipv6_.sin6_addr);
  }

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&ipv6_); }
  socklen_t size() const { return size_; }

  Pexon::IpGenAddr address() const {
    if (size_ == sizeof(ipv4_)) return Pexon::IpAddr::copyFromBuffer(&ipv4_.sin_addr);
    return Pexon::Ip6Addr::copyFromBuffer(&ipv6_.sin6_addr);
  }
  /// It lies at the same place in both families.
  U16 port() const { return Pexon::networkOrder(ipv4_.sin_port); }

  /// "192.0.2.1:6343" or "[2001:db8::1]:6343", as the status writes a collector.
  std::string stringValue() const {
    const Pexon::IpGenAddr host = address();
    if (host.isIpv4()) return Pexon::IpAndPort{host.v4Addr(), port()}.stringValue();
    return Pexon::Ip6AndPort{host.v6Addr(), port()}.stringValue();
  }

 private:
  union {
    sockaddr_in ipv4_;
    sockaddr_in6 ipv6_;
  };
  socklen_t size_;
};

}  // namespace Sflow::Api
