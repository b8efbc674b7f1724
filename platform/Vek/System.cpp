#include "Vek/System.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <new>

namespace Vek {
namespace {

System* replacedSystem = nullptr;

/// Whether the kernel looks the address up among its namespace's local ones when a socket binds to
/// it. Addresses in 0.0.0.0/8, the wildcard among them, the limited broadcast and multicast ones it
/// takes without looking.
bool isLookedUp(const sockaddr* address, socklen_t length) {
  if (address->sa_family != AF_INET || length < sizeof(sockaddr_in)) return false;
  sockaddr_in ipv4;
  std::memcpy(&ipv4, address, sizeof ipv4);
  const in_addr_t host = ntohl(ipv4.sin_addr.s_addr);
  return (host & IN_CLASSA_NET) != 0 && host != INADDR_BROADCAST && !IN_MULTICAST(host);
}

/// The size in bytes of the list of IPv4 addresses on the devices of the socket's network
/// namespace, or -1 with errno. The kernel answers for that namespace, not for the thread's.
int ipv4AddressListSize(int descriptor) {
  ifconf list{};  // Without a buffer the kernel only measures the list.
  return ::ioctl(descriptor, SIOCGIFCONF, &list) < 0 ? -1 : list.ifc_len;
}

}  // namespace

Seconds System::now() {
  const auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<Seconds>(sinceBoot).count();
}

std::time_t System::time() { return ::time(nullptr); }

int System::open(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }

int System::close(int descriptor) { return ::close(descriptor); }

int System::ioctl(int descriptor, unsigned long request, void* argument) {
  return ::ioctl(descriptor, request, argument);
}

int System::setns(int descriptor, int type) { return ::setns(descriptor, type); }

int System::socket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

int System::setsockopt(int descriptor, int level, int option, const void* value, socklen_t length) {
  return ::setsockopt(descriptor, level, option, value, length);
}

int System::bind(int descriptor, const sockaddr* address, socklen_t length) {
  // A namespace that was never given an IPv4 address, not even by bringing its loopback up, has
  // no local routing table yet. Its kernel then takes every address for a broadcast one: the bind
  // succeeds but pins no source, and each datagram leaves from whatever address the kernel picks.
  // Once the namespace has an address, the kernel's own answer is the right one.
  if (isLookedUp(address, length)) {
    const int listSize = ipv4AddressListSize(descriptor);
    if (listSize < 0) return -1;
    if (listSize == 0) {
      errno = EADDRNOTAVAIL;
      return -1;
    }
  }
  return ::bind(descriptor, address, length);
}

ssize_t System::sendto(int descriptor, const void* data, size_t size, int flags,
                       const sockaddr* address, socklen_t length) {
  return ::sendto(descriptor, data, size, flags, address, length);
}

int System::recvmmsg(int descriptor, mmsghdr* messages, unsigned count, int flags) {
  return ::recvmmsg(descriptor, messages, count, flags, nullptr);
}

int System::pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                           void* (*start)(void*), void* argument) {
  // The C library sets errno on its way to a failure, such as a stack that cannot be mapped.
  const int error = errno;
  const int result = ::pthread_create(thread, attributes, start, argument);
  errno = error;
  return result;
}

int System::getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                        addrinfo** results) {
  return ::getaddrinfo(node, service, hints, results);
}

void System::freeaddrinfo(addrinfo* results) { ::freeaddrinfo(results); }

System& system() {
  // Never destroyed: other statics close their descriptors through it on the way out. Its storage
  // is no allocation, so that it can be had wherever it is first needed, a destructor included.
  alignas(System) static std::array<std::byte, sizeof(System)> storage;
  static System& real = *new (storage.data()) System;
  return replacedSystem ? *replacedSystem : real;
}

void systemIs(System* replacement) { replacedSystem = replacement; }

Descriptor::~Descriptor() {
  if (descriptor_ < 0) return;
  const int error = errno;
  system().close(descriptor_);
  errno = error;
}

}  // namespace Vek
