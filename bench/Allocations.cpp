// Stands in front of the C library's allocator, through which `new` goes too.

#include "bench/Allocations.h"

namespace {

U64 count = 0;

}  // namespace

U64 Bench::allocations() { return count; }

extern "C" {

void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size) noexcept {
  ++count;
  return __libc_malloc(size);
}

void* calloc(size_t nmemb, size_t size) noexcept {
  ++count;
  return __libc_calloc(nmemb, size);
}

void* realloc(void* ptr, size_t size) noexcept {
  ++count;
  return __libc_realloc(ptr, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  ++count;
  return __libc_memalign(alignment, size);
}
}
