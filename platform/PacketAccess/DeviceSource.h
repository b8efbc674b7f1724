#pragma once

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

  void open(Reader& reader, const Settings& settings) override;
  void close() override;
  Frames receive(size_t limit) override;

 private:
  Frames receiveFromSocket(size_t limit);

  std::string device_;
  Framing framing_;
  U32 sampleRate_ = 0;
  size_t captureBytes_ = 0;
  Vek::Descriptor socket_;
  std::optional<Vek::DescriptorWatch> watch_;
};

}  // namespace Pexon
