/*
 * Plays the kernel's part for namespaces and sockets with two maps, whose keys are descriptors
 * opened on /dev/null. Opening a namespace records its name, setns makes that name the current
 * one, and socket stores it with the new descriptor. bind adds the source address, and sendto
 * joins all this with the destination and a copy of the bytes. An armed failure is asked for
 * before a call changes any record, so a failed call leaves the bookkeeping as it was.
 */
#include "tests/Sflow/Agent/FakeNetwork.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace Testing {
namespace {

// Anything but AF_INET is read as IPv6, so callers must pass one of these two families. The port
// comes back in host order: the bytes 0x17 0x70 give 6000.
std::pair<Pexon::IpGenAddr, U16> addressAndPort(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    return {Pexon::IpAddr::copyFromBuffer(&ipv4->sin_addr), ntohs(ipv4->sin_port)};
  }
  const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
  return {Pexon::Ip6Addr::copyFromBuffer(&ipv6->sin6_addr), ntohs(ipv6->sin6_port)};
}

}  // namespace

// Each handler keeps its own copy of the callback, so state that the calls should share, such as a
// random generator, must be captured by reference. An error of 0 means that the call goes ahead.
void FakeNetwork::disturb(const std::function<bool()>& fails) {
  constexpr std::pair<Call, int> errors[] = {
      {Call::open, EMFILE},   {Call::ioctl, EIO},          {Call::setns, EPERM},
      {Call::socket, EMFILE}, {Call::setsockopt, ENOBUFS}, {Call::bind, EADDRNOTAVAIL},
      {Call::sendto, EAGAIN}};
  for (const auto& [call, error] : errors) {
    fail(call, [fails, error = error](int) { return fails() ? error : 0; });
  }
  resolverFails_ = fails;
}

int FakeNetwork::newDescriptor() {
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): this open is neither counted nor made to fail.
  return opened(System::open("/dev/null", O_RDONLY));
}

int FakeNetwork::open(const char* path, int flags) {
  const std::filesystem::path file = path;
  const bool own = file == "/proc/thread-self/ns/net";
  if (!own && file.parent_path() != "/run/netns") return SimulatedSystem::open(path, flags);
  if (fails(Call::open)) return -1;
  if (file.filename() == missingNamespace) {
    errno = ENOENT;
    return -1;
  }
  const int descriptor = newDescriptor();
  // The own namespace is recorded under its current name, so that a later setns to this descriptor
  // leads back to where the thread was at the time of the open.
  namespaces_[descriptor] = own ? currentNamespace_ : file.filename().string();
  return descriptor;
}

int FakeNetwork::ioctl(int descriptor, unsigned long request, void* argument) {
  if (!namespaces_.contains(descriptor))
    return SimulatedSystem::ioctl(descriptor, request, argument);
  return fails(Call::ioctl) ? -1 : CLONE_NEWNET;
}

int FakeNetwork::close(int descriptor) {
  EXPECT_TRUE(openDescriptors().contains(descriptor)) << "closed twice";
  // Both records must go with the descriptor, because its number may be handed out again and would
  // then still pass for the old namespace or socket.
  namespaces_.erase(descriptor);
  sockets_.erase(descriptor);
  return SimulatedSystem::close(descriptor);
}

int FakeNetwork::setns(int descriptor, int /*type*/) {
  // The way back never fails: the agent has tried it beforehand, and would rather die than stay.
  if (currentNamespace_.empty() && fails(Call::setns)) return -1;
  currentNamespace_ = namespaces_.at(descriptor);
  return 0;
}

int FakeNetwork::socket(int family, int /*type*/, int /*protocol*/) {
  if (fails(Call::socket, family)) return -1;
  const int descriptor = newDescriptor();
  // The socket keeps the namespace of this moment, even after setns has gone back.
  sockets_[descriptor] = {.family = family, .netns = currentNamespace_};
  return descriptor;
}

int FakeNetwork::setsockopt(int /*descriptor*/, int /*level*/, int option, const void* /*value*/,
                            socklen_t /*length*/) {
  return fails(Call::setsockopt, option) ? -1 : 0;
}

FakeNetwork::Socket& FakeNetwork::socketFor(int descriptor, const sockaddr& address) {
  // An unknown descriptor gets a fresh entry with family 0, which matches neither address family
  // and so fails the check below.
  Socket& found = sockets_[descriptor];
  EXPECT_EQ(found.family, address.sa_family);
  return found;
}

int FakeNetwork::bind(int descriptor, const sockaddr* address, socklen_t /*length*/) {
  if (fails(Call::bind, address->sa_family)) return -1;
  socketFor(descriptor, *address).source = addressAndPort(address).first;
  return 0;
}

ssize_t FakeNetwork::sendto(int descriptor, const void* data, size_t size, int /*flags*/,
                            const sockaddr* address, socklen_t /*length*/) {
  if (fails(Call::sendto, address->sa_family)) return -1;
  const Socket& from = socketFor(descriptor, *address);
  const auto [destination, port] = addressAndPort(address);
  const auto* bytes = static_cast<const U8*>(data);
  sent_.push_back({{from.netns, from.source, destination, port}, Bytes(bytes, bytes + size)});
  return static_cast<ssize_t>(size);
}

int FakeNetwork::getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                             addrinfo** results) {
  // The callback is empty until disturb has run, and calling an empty std::function would throw.
  if (resolverFails_ && resolverFails_()) return EAI_AGAIN;
  return SimulatedSystem::getaddrinfo(node, service, hints, results);
}

}  // namespace Testing
