#pragma once

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <ctime>
#include <utility>

#include "Vek/Types.h"

namespace Vek {

/// The one seam in front of time and of the system calls that can fail. Each function does what
/// its namesake does, errno included. A test derives from it and installs that with systemIs().
class System {
 public:
  virtual ~System() = default;

  /// The monotonic clock.
  virtual Seconds now();
  /// The wall clock, which may step.
  virtual std::time_t time();

  virtual int open(const char* path, int flags);
  virtual int close(int descriptor);
  virtual int ioctl(int descriptor, unsigned long request, void* argument);
  virtual int setns(int descriptor, int type);

  virtual int socket(int family, int type, int protocol);
  virtual int setsockopt(int descriptor, int level, int option, const void* value,
                         socklen_t length);
  /// Also fails with EADDRNOTAVAIL, as the kernel would once the namespace is set up, for an IPv4
  /// address that the socket's network namespace cannot have because it has no IPv4 address yet.
  virtual int bind(int descriptor, const sockaddr* address, socklen_t length);
  virtual ssize_t sendto(int descriptor, const void* data, size_t size, int flags,
                         const sockaddr* address, socklen_t length);
  virtual int recvmmsg(int descriptor, mmsghdr* messages, unsigned count, int flags);

  /// Returns the error, as its namesake does, and leaves errno alone.
  virtual int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                             void* (*start)(void*), void* argument);

  virtual int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                          addrinfo** results);
  virtual void freeaddrinfo(addrinfo* results);
};

System& system();

/// Puts `replacement` in the real system's place; null restores the real one.
void systemIs(System* replacement);

inline Seconds now() { return system().now(); }

/// Owns a file descriptor. Closing it leaves errno alone.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    const Descriptor old(std::exchange(descriptor_, other.release()));
    return *this;
  }
  ~Descriptor();

  int get() const { return descriptor_; }
  explicit operator bool() const { return descriptor_ >= 0; }
  int release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_ = -1;
};

}  // namespace Vek
