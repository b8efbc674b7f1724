#pragma once

#include "Pexon/FrameSource.h"

namespace Pexon {

/// A source that the host or a test feeds. It needs no privilege, and copies and keeps nothing.
class FedSource : public FrameSource {
 public:
  /// Hands frames, trailers included, to the reader, which has had them all when this returns.
  /// While the source is closed they are lost.
  void offer(Frames frames);
  void offer(ByteView whole) {
    const FrameView frame(whole);
    offer(Frames(&frame, 1));
  }

  void open(Reader& reader, const Settings& /*settings*/) override { reader_ = &reader; }
  void close() override { reader_ = nullptr; }
  Frames receive(size_t limit) override;

 protected:
  bool isOpen() const { return reader_ != nullptr; }

 private:
  Reader* reader_ = nullptr;
  Frames offered_;
};

}  // namespace Pexon
