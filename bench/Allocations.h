#pragma once

#include "Vek/Types.h"

namespace Bench {

/// How often this process, with all its libraries, has asked the heap for memory.
U64 allocations();

}  // namespace Bench
