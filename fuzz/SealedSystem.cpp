/*
 * Answers system calls from memory and fixed values. The descriptors it hands out pass through
 * opened(), and sendto() insists that its descriptor is among openDescriptors(). Datagrams sent
 * over a family other than netlink are decoded and kept in sent_, until takeSent() hands them over
 * and empties that family's list. Receiving finds nothing waiting.
 */
#include "fuzz/SealedSystem.h"

#include <linux/nsfs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Vek/Error.h"
#include "fuzz/RichState.h"

namespace Fuzz {
namespace {

constexpr size_t longestDatagram = 1400;

int failWith(int error) {
  errno = error;
  return -1;
}

// pwrite() leaves the file offset at zero, so a reader starts at the first byte without a seek. If
// memfd_create() fails, pwrite() fails too, and the assertion catches both.
int fileInMemory(std::string_view content) {
  const int file = memfd_create("capture", MFD_CLOEXEC);
  const ssize_t written = pwrite(file, content.data(), content.size(), 0);
  VEK_ASSERT(written == std::ssize(content));
  return file;
}

}  // namespace

SealedSystem::SealedSystem() {
  // The trace ring is the one file that does not go through the seam.
  setenv("OMBRELYX_DISABLE", "", 0);
  hosts["collector"] = "192.0.2.9";
}

// The counter starts at zero, so the descriptor does not become readable until something writes to
// it.
int SealedSystem::inertDescriptor() { return opened(eventfd(0, EFD_CLOEXEC)); }

int SealedSystem::open(const char* path, int /*flags*/) {
  const std::string_view name = path;
  if (name == "capture") return opened(fileInMemory(richCapture()));
  // The prefix stands for the namespaces: /run/netns/ns-red opens, while /run/netns/absent fails
  // with ENOENT.
  const bool exists = name == "/dev/fabric" || name == "/proc/thread-self/ns/net" ||
                      name.starts_with("/run/netns/ns");
  return exists ? inertDescriptor() : failWith(ENOENT);
}

int SealedSystem::ioctl(int /*descriptor*/, unsigned long request, void* argument) {
  if (request == NS_GET_NSTYPE) return CLONE_NEWNET;
  if (request != SIOCGIFINDEX && request != SIOCGIFHWADDR) return 0;
  // Only the two requests that get this far carry an ifreq; for the others the argument is left
  // untouched.
  auto& device = *static_cast<ifreq*>(argument);
  if (request == SIOCGIFINDEX) device.ifr_ifindex = 1;
  if (request == SIOCGIFHWADDR) device.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  return std::string_view(device.ifr_name).starts_with("eth") ? 0 : failWith(ENODEV);
}

ssize_t SealedSystem::sendto(int descriptor, const void* data, size_t size, int /*flags*/,
                             const sockaddr* address, socklen_t /*length*/) noexcept {
  VEK_ASSERT(openDescriptors().contains(descriptor));
  VEK_ASSERT(size <= longestDatagram);
  // Netlink messages are not sFlow datagrams, so they are reported as sent without being decoded.
  if (const int family = address->sa_family; family != AF_NETLINK) {
    sent_[family].push_back(Testing::decodeDatagram({static_cast<const U8*>(data), size}));
  }
  return static_cast<ssize_t>(size);
}

int SealedSystem::recvmmsg(int /*descriptor*/, mmsghdr* /*messages*/, unsigned /*count*/,
                           int /*flags*/) {
  return failWith(EAGAIN);
}

int SealedSystem::getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                              addrinfo** results) {
  // The C library would look for the device that an address such as fe80::1%eth0 names.
  if (std::string_view(node).find('%') != std::string_view::npos) return EAI_NONAME;
  return SimulatedSystem::getaddrinfo(node, service, hints, results);
}

}  // namespace Fuzz
