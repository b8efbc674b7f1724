#pragma once

#include "Vek/System.h"

namespace Pexon {

/// Closes packet sockets away from the event loop. The kernel waits for a grace period, for every
/// other processor, at each close of a packet socket; waits that overlap share one, so some dozens
/// of threads close a thousand sockets in the time of a few dozen grace periods. Threads start as
/// sockets wait for one, each with a small stack; they close through the system seam, and take no
/// signal. Where no thread can be started, the sockets wait, and the event loop closes them a slice
/// at a time, so that it still serves the rest between its closes; where no room can be had for
/// the socket, it is closed here and now. Until its close begins, `owner` may take it back.
void closeInBackground(Vek::Descriptor socket, const void* owner = nullptr) noexcept;

/// The socket that `owner` handed over last, if nobody has begun to close it; none otherwise.
/// It saves a close and the making of a socket, which is what an owner that lacks a thread, or
/// descriptors, lacks most.
Vek::Descriptor reclaim(const void* owner) noexcept;

/// Returns once every socket handed over so far has been closed, closing alongside the threads or
/// without them. The process does this on its way out by itself; exiting with sockets open would
/// close them one by one. It waits for grace periods, so the event loop never calls it.
void finishClosing();

/// Whether sockets handed over are still on their way to close.
bool closing();

/// Has `eventDescriptor`, an eventfd, written each time that the sockets handed over so far have
/// all closed in the background, so that the event loop may watch for it instead of waiting; -1
/// stops that. The descriptor stays open while it is set.
void closedNoticeIs(int eventDescriptor);

/// A packet socket that closes in the background.
class PacketSocket {
 public:
  PacketSocket() = default;
  explicit PacketSocket(int descriptor) : descriptor_(descriptor) {}
  PacketSocket(PacketSocket&&) noexcept = default;
  PacketSocket& operator=(PacketSocket&& other) noexcept {
    closeInBackground(std::exchange(descriptor_, std::move(other.descriptor_)));
    return *this;
  }
  ~PacketSocket() { closeInBackground(std::move(descriptor_)); }

  /// Hands the socket over to be closed in the background, unless `owner` reclaims it first.
  void closeFor(const void* owner) noexcept { closeInBackground(std::move(descriptor_), owner); }

  int get() const { return descriptor_.get(); }
  explicit operator bool() const { return static_cast<bool>(descriptor_); }

 private:
  Vek::Descriptor descriptor_;
};

}  // namespace Pexon
