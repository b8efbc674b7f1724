#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "PacketAccess/FedSource.h"
#include "PacketAccess/FrameBatch.h"
#include "Vek/EventLoop.h"

namespace Pexon {

/// The index of a Linux device in the namespace of a socket; 0, with errno set, when it has none.
int deviceIndex(int socket, const std::string& device);

/// The frames that a Linux device receives, read from a packet socket, besides those it is fed.
class DeviceSource final : public FedSource {
 public:
  DeviceSource(std::string device, Framing framing)
      : device_(std::move(device)), framing_(framing) {}

  /// The kernel takes each of the device's frames with probability 1 / rate. It takes none at 0,
  /// which is where the rate starts. Raises ErrnoException, and then keeps the rate it had.
  void sampleRateIs(U32 rate);

  /// Gets the length of a frame longer than the device's MTU allows, and the MTU. Such a frame is
  /// several that were merged on their way in, by the device, the kernel, or the sender of a
  /// virtual device's traffic, so that sampling takes merged frames and not frames.
  using MergedFramesHandler = std::function<void(size_t wireLength, U32 mtu)>;
  /// The handler is told of the first such frame, once for the source.
  void mergedFramesHandlerIs(MergedFramesHandler handler);

  /// Gets how many frames the kernel has dropped in all, since the source was made, that the filter
  /// had taken: the socket's buffer was full, for it was read too slowly.
  using DroppedFramesHandler = std::function<void(U64 dropped)>;
  /// The handler is told after each look at the kernel's count, which is taken while the socket is
  /// read, at most once a second.
  void droppedFramesHandlerIs(DroppedFramesHandler handler);

  void open(Reader& reader, const Settings& settings) override;
  void close() override;
  Frames receive(size_t limit) override;

 private:
  Frames receiveFromSocket(size_t limit);
  void mtuIs(U32 mtu);
  void checkMerged(size_t wireLength);
  void countDrops(Vek::Seconds now);

  std::string device_;
  Framing framing_;
  U32 sampleRate_ = 0;
  size_t captureBytes_ = 0;
  U32 mtu_ = 0;
  /// What the device hands over at most, unless it merges frames or its MTU has grown.
  size_t longestUnmerged_ = std::numeric_limits<size_t>::max();
  bool mergedFramesTold_ = false;
  MergedFramesHandler mergedFramesHandler_;
  U64 dropped_ = 0;
  Vek::Seconds nextDropCount_ = 0;
  DroppedFramesHandler droppedFramesHandler_;
  Vek::Descriptor socket_;
  std::optional<Vek::DescriptorWatch> watch_;
};

}  // namespace Pexon
