#pragma once

#include <cstddef>

namespace Testing {

/// Whether the allocation of so many bytes is to fail.
using AllocationRule = bool (*)(size_t bytes);

/// A test program that links FailingAllocations has its own operator new, which asks the rule,
/// while one is set, of every allocation, and throws std::bad_alloc for those that it fails. None
/// fails without a rule. The rule must not allocate.
void allocationRuleIs(AllocationRule fails);

}  // namespace Testing
