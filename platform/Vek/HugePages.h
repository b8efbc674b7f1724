#pragma once

#include <cstddef>

namespace Vek {

/// Asks the kernel to put memory that is in use on huge pages. Read at random, a table of many
/// megabytes misses the TLB every time, and on small pages its page tables miss the cache too.
/// Smaller ranges are left alone, and so is any range by a kernel that cannot do it.
void preferHugePages(const void* start, size_t size);

/// The same for the C library's heap as it stands, where tables of many small blocks lie.
void preferHugePagesForHeap();

}  // namespace Vek
