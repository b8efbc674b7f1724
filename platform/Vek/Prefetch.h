#pragma once

#include <cstddef>

namespace Vek {

/// Starts to load `size` bytes, at least one, so that the wait overlaps other work.
[[gnu::always_inline]] inline void prefetch(const void* start, size_t size) {
  constexpr size_t cacheLine = 64;
  const char* bytes = static_cast<const char*>(start);
  for (size_t offset = 0; offset < size; offset += cacheLine) __builtin_prefetch(bytes + offset);
  __builtin_prefetch(bytes + size - 1);
  // A function that only prefetches has no effect that the optimiser knows of: its calls would go.
  asm volatile("");
}

}  // namespace Vek
