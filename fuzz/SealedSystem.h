#pragma once

#include "tests/Support/Datagram.h"
#include "tests/Support/SimulatedSystem.h"

namespace Fuzz {

/// A made-up machine, in which no input can reach a real file, device, namespace, resolver or
/// network. It has the devices eth*, the namespaces ns*, the host "collector", /dev/fabric, and
/// the file "capture", which holds a few frames for the rich state.
///
/// Its sockets are event descriptors: they can be watched and closed, and carry nothing.
class SealedSystem final : public Testing::SimulatedSystem {
 public:
  SealedSystem();

  /// What was sent over that family since the last call. A datagram that is too long or does not
  /// decode has ended the process.
  std::vector<Testing::Datagram> takeSent(int family) { return std::exchange(sent_[family], {}); }

  int open(const char* path, int flags) override;
  int ioctl(int descriptor, unsigned long request, void* argument) override;
  int setns(int, int) override { return 0; }
  int socket(int, int, int) override { return inertDescriptor(); }
  int setsockopt(int, int, int, const void*, socklen_t) override { return 0; }
  int bind(int, const sockaddr*, socklen_t) override { return fails(Call::bind) ? -1 : 0; }
  ssize_t sendto(int descriptor, const void* data, size_t size, int flags, const sockaddr* address,
                 socklen_t length) noexcept override;
  int recvmmsg(int descriptor, mmsghdr* messages, unsigned count, int flags) override;
  int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                  addrinfo** results) override;

 private:
  int inertDescriptor();

  std::map<int, std::vector<Testing::Datagram>> sent_;
};

}  // namespace Fuzz
