#include "Vek/System.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace Vek {
namespace {

System* replacedSystem = nullptr;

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
  return ::bind(descriptor, address, length);
}

ssize_t System::sendto(int descriptor, const void* data, size_t size, int flags,
                       const sockaddr* address, socklen_t length) {
  return ::sendto(descriptor, data, size, flags, address, length);
}

int System::recvmmsg(int descriptor, mmsghdr* messages, unsigned count, int flags) {
  return ::recvmmsg(descriptor, messages, count, flags, nullptr);
}

int System::getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                        addrinfo** results) {
  return ::getaddrinfo(node, service, hints, results);
}

void System::freeaddrinfo(addrinfo* results) { ::freeaddrinfo(results); }

System& system() {
  // Never destroyed: other statics close their descriptors through it on the way out.
  static System& real = *new System;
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
