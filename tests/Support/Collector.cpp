/*
 * Receives datagrams on a UDP socket of either address family and hands them out raw or decoded.
 * The constructor binds the socket, in another network namespace if one is named, and learns its
 * port. After that takeRaw empties the queue without waiting, so a datagram must have been sent
 * before the call to be seen by it.
 */
#include "tests/Support/Collector.h"

#include <netinet/in.h>

#include <cerrno>
#include <system_error>

namespace Testing {
namespace {

/// A socket address of either family. The port lies at the same place in both.
union Endpoint {
  // The largest member comes first because Endpoint{} initialises the first one, which zeroes the
  // whole address.
  sockaddr_in6 ipv6;
  sockaddr_in ipv4;
  sockaddr any;
};

Endpoint endpointAt(const Pexon::IpGenAddr& address) {
  Endpoint endpoint{};
  if (address.isIpv4()) {
    endpoint.ipv4.sin_family = AF_INET;
    address.v4Addr().copyToBuffer(&endpoint.ipv4.sin_addr);
  } else {
    endpoint.ipv6.sin6_family = AF_INET6;
    address.v6Addr().copyToBuffer(&endpoint.ipv6.sin6_addr);
  }
  return endpoint;
}

Pexon::IpGenAddr addressOf(const Endpoint& endpoint) {
  if (endpoint.any.sa_family == AF_INET) {
    return Pexon::IpAddr::copyFromBuffer(&endpoint.ipv4.sin_addr);
  }
  return Pexon::Ip6Addr::copyFromBuffer(&endpoint.ipv6.sin6_addr);
}

// Reads errno, so it must directly follow the call that it checks.
void check(bool succeeded, const char* call) {
  if (!succeeded) throw std::system_error(errno, std::generic_category(), call);
}

/// Without privilege the kernel grants only as much as its own limit allows.
void enlargeReceiveBuffer(int socket) {
  // This is 67,108,864 bytes. Datagrams pile up here between two takes, and UDP silently drops
  // what does not fit.
  constexpr int size = 64 << 20;
  check(setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) == 0 ||
            setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) == 0,
        "collector: setsockopt");
}

}  // namespace

Collector::Collector(std::string_view address, const Pexon::NamespaceName& netns, U16 port)
    : address_(address) {
  Endpoint endpoint = endpointAt(address_);
  // Written through the IPv4 member for both families. Port 0 lets the kernel choose, and
  // getsockname below then tells which port it was.
  endpoint.ipv4.sin_port = htons(port);
  socklen_t length = sizeof(endpoint);
  const int family = endpoint.any.sa_family;
  socket_ = Vek::Descriptor(netns.empty() ? socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)
                                          : Pexon::socketAt(family, SOCK_DGRAM, 0, netns));
  check(static_cast<bool>(socket_), "collector: socket");
  enlargeReceiveBuffer(socket_.get());
  check(bind(socket_.get(), &endpoint.any, length) == 0, "collector: bind");
  check(getsockname(socket_.get(), &endpoint.any, &length) == 0, "collector: getsockname");
  port_ = ntohs(endpoint.ipv4.sin_port);
}

std::vector<Bytes> Collector::takeRaw() {
  std::vector<Bytes> datagrams;
  // Larger than any UDP payload, so no datagram is cut off.
  std::array<U8, 65536> buffer;
  for (;;) {
    Endpoint sender{};
    // recvfrom overwrites the length, so it is set again for each datagram.
    socklen_t length = sizeof(sender);
    const ssize_t size =
        recvfrom(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT, &sender.any, &length);
    // An empty datagram has size 0 and is kept; only a negative size ends the loop.
    if (size < 0) break;
    datagrams.emplace_back(buffer.begin(), buffer.begin() + size);
    lastSender_ = addressOf(sender);
  }
  // EAGAIN means that the queue is empty, the normal end. Any other error throws.
  check(errno == EAGAIN, "collector: recvfrom");
  return datagrams;
}

std::vector<Datagram> Collector::take() {
  std::vector<Datagram> datagrams;
  for (const Bytes& bytes : takeRaw()) datagrams.push_back(decodeDatagram(bytes));
  return datagrams;
}

}  // namespace Testing
