#pragma once

// What keeps look-ups in tables of many megabytes from waiting on memory.

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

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

/// Puts a large array on huge pages, where the kernel has them: read at random, it would otherwise
/// miss the TLB every time. Its memory returns to the system when it is freed.
template <class T>
struct TableAllocator {
  using value_type = T;
  static constexpr size_t hugePage = size_t{2} << 20;

  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>& /*other*/) {}

  T* allocate(size_t count) {
    const size_t size = count * sizeof(T);
    if (size < hugePage) return std::allocator<T>().allocate(count);
    void* memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    ::madvise(memory, size, MADV_HUGEPAGE);
    return static_cast<T*>(memory);
  }

  void deallocate(T* memory, size_t count) {
    const size_t size = count * sizeof(T);
    if (size < hugePage) return std::allocator<T>().deallocate(memory, count);
    ::munmap(memory, size);
  }

  bool operator==(const TableAllocator&) const = default;
};

}  // namespace Vek
