#include <cerrno>

#include <gmock/gmock.h>

#include "host/DeviceWatcher.h"
#include "tests/Support/FailingAllocations.h"

namespace Host {
namespace {

size_t allocationsBeforeFailure = 0;

TEST(DeviceWatcher, FollowingThatFindsNoMemoryFailsForWantOfMemoryAndMayBeTriedAgain) {
  // The caller waits out a lack of memory as it does a lack of descriptors, which the system tells.
  const Pexon::NamespaceName home;
  const auto source = Vek::make<Pexon::DeviceSource>("lo", Pexon::Framing{}, home);
  DeviceWatcher watcher;
  for (size_t failing = 0;; ++failing) {
    allocationsBeforeFailure = failing;
    std::optional<int> error;
    bool threwBadAlloc = false;
    Testing::allocationRuleIs([](size_t /*bytes*/) { return allocationsBeforeFailure-- == 0; });
    try {
      const Vek::Expect expect(Vek::ErrnoException::id);
      watcher.follow(home, *source);
    } catch (const Vek::ErrnoException& failure) {
      error = failure.error();
    } catch (const std::bad_alloc&) {
      threwBadAlloc = true;
    }
    Testing::allocationRuleIs(nullptr);
    ASSERT_FALSE(threwBadAlloc) << "allocation " << failing;
    if (!error) break;
    EXPECT_EQ(*error, ENOMEM) << "allocation " << failing;
  }
  watcher.leave(home, *source);
}

}  // namespace
}  // namespace Host
