#pragma once

#include "Pexon/Value.h"

namespace L3 {

struct VrfNameLimits {
  static constexpr size_t maxBytes = 100;
  static constexpr const char* tooLong = "VrfName::bytes > 100 not allowed";
};

using VrfName = Pexon::BoundedName<VrfNameLimits>;

/// The VRF that always exists, and lives in the default namespace.
inline const VrfName defaultVrf = "default";

}  // namespace L3
