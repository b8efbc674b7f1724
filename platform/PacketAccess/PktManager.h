#pragma once

#include "Vek/Attribute.h"

namespace Pexon {

/// The process's settings for frames. It only holds them: buffers grow to fit what is received.
struct PktManager final : Vek::PtrInterface {
  VEK_FIELD(U32, maxFrameBytes)
};

const Vek::Ptr<PktManager>& globalPktManager();

}  // namespace Pexon
