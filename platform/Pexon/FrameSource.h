#pragma once

#include <algorithm>
#include <span>

#include "Pexon/Namespace.h"
#include "Pexon/Wire.h"
#include "Vek/Ptr.h"

namespace Pexon {

/// A frame as a source hands it over: the bytes that were received of it, the hardware's trailer
/// at their end, and the length that it has in whole. Only a frame that was captured short is
/// longer than its bytes, and then the bytes that were not received are missing from its middle.
struct FrameView {
  /// A frame that was received whole.
  FrameView(ByteView received = {}) : bytes(received), length(received.size()) {}
  FrameView(ByteView received, size_t whole)
      : bytes(received), length(std::max(whole, received.size())) {}

  ByteView bytes;
  /// At least the size of `bytes`.
  size_t length;
};

using Frames = std::span<const FrameView>;

/// Where one port's sampled frames come from, each with the hardware's trailer at its end.
class FrameSource : public Vek::PtrInterface {
 public:
  class Reader {
   public:
    /// Must call receive() or close(); it is called again while frames are left.
    virtual void onReadable() = 0;

   protected:
    ~Reader() = default;
  };

  /// What a source that reads a device needs to know.
  struct Settings {
    NamespaceName netns;
    U32 receiveBufferBytes = 0;
    /// How much of a frame is read. The rest counts towards its length only.
    U32 captureBytes = 0;
  };

  /// Tells `reader` of frames until close(). Raises ErrnoException, and then stays closed.
  virtual void open(Reader& reader, const Settings& settings) = 0;
  virtual void close() = 0;

  /// The next frames, at most `limit`. They last until the reader's onReadable() returns or any
  /// source receives again.
  virtual Frames receive(size_t limit) = 0;
};

}  // namespace Pexon
