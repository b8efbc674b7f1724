#include <sys/eventfd.h>

#include <gmock/gmock.h>

#include "Vek/Error.h"
#include "Vek/EventLoop.h"
#include "tests/Support/FailingAllocations.h"

namespace {

/// Only the next allocation fails, which is the watch's first.
bool failNext = false;

/// A watch that cannot be had for want of memory fails as the kernel's lack of it would, which the
/// owner of a descriptor waits out, and leaves the loop as it was.
TEST(ShortOfMemory, AWatchWithoutMemoryIsALackOfMemory) {
  const Vek::Descriptor descriptor(eventfd(1, 0));
  bool ran = false;
  std::optional<Vek::DescriptorWatch> watch;
  failNext = true;
  Testing::allocationRuleIs([](size_t) { return std::exchange(failNext, false); });
  try {
    const Vek::Expect expect(Vek::ErrnoException::id);
    watch.emplace(descriptor.get(), EPOLLIN, [&ran] { ran = true; });
    ADD_FAILURE() << "the watch was made";
  } catch (const Vek::ErrnoException& failure) {
    EXPECT_EQ(failure.error(), ENOMEM);
  }
  Testing::allocationRuleIs(nullptr);
  EXPECT_FALSE(Vek::eventLoop().runOnce(0));

  watch.emplace(descriptor.get(), EPOLLIN, [&ran] { ran = true; });
  Vek::eventLoop().runOnce(0);
  EXPECT_TRUE(ran);
}

}  // namespace
