#include "Vek/HugePages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>

namespace Vek {
namespace {

constexpr size_t hugePage = size_t{2} << 20;
constexpr size_t leastSize = 4 * hugePage;
/// MADV_COLLAPSE, since Linux 6.1: does at once what the kernel would get round to in minutes.
constexpr int collapseNow = 25;

}  // namespace

void preferHugePages(const void* start, size_t size) {
  void* first = const_cast<void*>(start);
  if (size < leastSize || !std::align(hugePage, hugePage, first, size)) return;
  for (const int advice : {MADV_HUGEPAGE, collapseNow})
    madvise(first, size - size % hugePage, advice);
}

void preferHugePagesForHeap() {
  const size_t size = mallinfo2().arena;
  preferHugePages(static_cast<const char*>(sbrk(0)) - size, size);
}

}  // namespace Vek
