/*
 * Replaces the global operator new and delete with malloc and free, asking the rule first.
 */
#include "tests/Support/FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {

Testing::AllocationRule rule = nullptr;

}  // namespace

void Testing::allocationRuleIs(AllocationRule fails) { rule = fails; }

void* operator new(size_t size) {
  if (rule != nullptr && rule(size)) throw std::bad_alloc();
  // malloc may return null for zero bytes, which would pass for a failure.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t /*size*/) noexcept { std::free(memory); }
