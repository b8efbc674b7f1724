/*
 * Stands between the code under test and the real system calls, which it counts, records and can
 * make fail. A call that a test may break goes through fails() first, and only then to the kernel.
 * Descriptors enter the set in opened() and leave it in close(), which may run on a background
 * thread, hence the lock. Time is a plain number that advance() moves from alarm to alarm.
 */
#include "tests/Support/SimulatedSystem.h"

#include <cerrno>
#include <string_view>

#include "PacketAccess/SocketCloser.h"
#include "Vek/EventLoop.h"

namespace Testing {

// Sockets that close in the background do so through the seam that was in place when they close.
SimulatedSystem::SimulatedSystem() {
  Pexon::finishClosing();
  Vek::systemIs(this);
}

SimulatedSystem::~SimulatedSystem() {
  Pexon::finishClosing();
  Vek::systemIs(nullptr);
}

const std::set<int>& SimulatedSystem::openDescriptors() const {
  Pexon::finishClosing();
  return openDescriptors_;
}

void SimulatedSystem::advance(Vek::Seconds duration) {
  Vek::EventLoop& loop = Vek::eventLoop();
  const Vek::Seconds end = now_ + duration;
  // The loop settles before each look at the next alarm, because a handler may set an earlier one.
  // From 1000, with alarms at 1000.5 and 1002, advance(1) stops at 1000.5 and ends at 1001.
  for (loop.settle(); loop.nextWakeUp() <= end; loop.settle()) now_ = loop.nextWakeUp();
  now_ = end;
}

bool SimulatedSystem::fails(Call call, int detail) {
  // Counted before the fault is asked, so a fault that reads count() finds the present call
  // included.
  ++counts_[call];
  const auto fault = faults_.find(call);
  const int error = fault == faults_.end() ? 0 : fault->second(detail);
  if (error != 0) errno = error;
  return error != 0;
}

int SimulatedSystem::opened(int descriptor) {
  const std::scoped_lock lock(descriptorsMutex_);
  if (descriptor >= 0) openDescriptors_.insert(descriptor);
  return descriptor;
}

int SimulatedSystem::open(const char* path, int flags) {
  if (fails(Call::open)) return -1;
  if (path != std::string_view("/dev/fabric")) return opened(System::open(path, flags));
  if (fabricPresent) return fabric_ = opened(System::open("/dev/null", flags));
  errno = ENOENT;
  return -1;
}

// The number is forgotten before it is free to be taken again, and the lock is not held while
// the kernel closes.
int SimulatedSystem::close(int descriptor) {
  if (closing) closing();
  {
    const std::scoped_lock lock(descriptorsMutex_);
    openDescriptors_.erase(descriptor);
    if (descriptor == fabric_) fabric_ = -1;
  }
  return System::close(descriptor);
}

int SimulatedSystem::ioctl(int descriptor, unsigned long request, void* argument) {
  if (fails(Call::ioctl)) return -1;
  if (descriptor != fabric_) return System::ioctl(descriptor, request, argument);
  fabricRequests.push_back({request, static_cast<const char*>(argument)});
  return 0;
}

int SimulatedSystem::setns(int descriptor, int type) {
  return fails(Call::setns) ? -1 : System::setns(descriptor, type);
}

int SimulatedSystem::socket(int family, int type, int protocol) {
  return fails(Call::socket, family) ? -1 : opened(System::socket(family, type, protocol));
}

int SimulatedSystem::setsockopt(int descriptor, int level, int option, const void* value,
                                socklen_t length) {
  if (fails(Call::setsockopt, option)) return -1;
  // Noted before the kernel answers, so a value that it refuses is kept too.
  if (length == sizeof(int)) socketOptions[{descriptor, option}] = *static_cast<const int*>(value);
  return System::setsockopt(descriptor, level, option, value, length);
}

int SimulatedSystem::bind(int descriptor, const sockaddr* address, socklen_t length) {
  return fails(Call::bind, address->sa_family) ? -1 : System::bind(descriptor, address, length);
}

ssize_t SimulatedSystem::sendto(int descriptor, const void* data, size_t size, int flags,
                                const sockaddr* address, socklen_t length) {
  sendFlags.insert(flags);
  if (fails(Call::sendto, address->sa_family)) return -1;
  return System::sendto(descriptor, data, size, flags, address, length);
}

int SimulatedSystem::recvmmsg(int descriptor, mmsghdr* messages, unsigned count, int flags) {
  if (fails(Call::recvmmsg)) return -1;
  const int result = System::recvmmsg(descriptor, messages, count, flags);
  if (received) {
    for (int each = 0; each < result; ++each) received(messages[each]);
  }
  return result;
}

int SimulatedSystem::pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                    void* (*start)(void*), void* argument) {
  // pthread_create returns its error and does not report it in errno, so the number that fails()
  // left there is returned and the old errno restored.
  const int error = errno;
  if (fails(Call::pthread_create)) return std::exchange(errno, error);
  return System::pthread_create(thread, attributes, start, argument);
}

int SimulatedSystem::getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                                 addrinfo** results) {
  // AI_NUMERICHOST rules out any lookup: a name in `hosts` becomes its literal, and another name
  // that is no literal fails.
  addrinfo literalsOnly = *hints;
  literalsOnly.ai_flags |= AI_NUMERICHOST;
  const auto host = hosts.find(node);
  return System::getaddrinfo(host == hosts.end() ? node : host->second.c_str(), service,
                             &literalsOnly, results);
}

}  // namespace Testing
