#pragma once

#include "tests/Support/Datagram.h"
#include "tests/Support/SimulatedSystem.h"

namespace Testing {

/// The way that a datagram took.
struct Way {
  /// Where its socket was made; empty for the host's own namespace.
  std::string netns;
  /// None for a socket that is not bound.
  Pexon::IpGenAddr source;
  Pexon::IpGenAddr destination;
  U16 port = 0;
};

/// A system whose namespaces and sockets are only bookkeeping: it needs no privilege, and keeps
/// what it is asked to send.
class FakeNetwork final : public SimulatedSystem {
 public:
  struct Sent {
    Way way;
    Bytes bytes;
  };

  /// Every namespace exists but this one.
  static constexpr std::string_view missingNamespace = "missing";

  /// Each system call and each look-up fails when `fails` says so.
  void disturb(const std::function<bool()>& fails);
  void calm() {
    disturb([] { return false; });
  }

  std::vector<Sent> takeSent() { return std::exchange(sent_, {}); }

  int open(const char* path, int flags) override;
  /// A namespace answers only the question of its type.
  int ioctl(int descriptor, unsigned long request, void* argument) override;
  int close(int descriptor) override;
  int setns(int descriptor, int type) override;
  int socket(int family, int type, int protocol) override;
  int setsockopt(int descriptor, int level, int option, const void* value,
                 socklen_t length) override;
  int bind(int descriptor, const sockaddr* address, socklen_t length) override;
  ssize_t sendto(int descriptor, const void* data, size_t size, int flags, const sockaddr* address,
                 socklen_t length) override;
  int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                  addrinfo** results) override;

 private:
  struct Socket {
    int family;
    std::string netns;
    Pexon::IpGenAddr source;
  };

  int newDescriptor();
  /// Fails the test unless the descriptor is an open socket of the address's family.
  Socket& socketFor(int descriptor, const sockaddr& address);

  std::string currentNamespace_;
  std::map<int, std::string> namespaces_;
  std::map<int, Socket> sockets_;
  std::vector<Sent> sent_;
  std::function<bool()> resolverFails_;
};

}  // namespace Testing
