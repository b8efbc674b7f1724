#include <sys/eventfd.h>

#include <gmock/gmock.h>

#include "Vek/Error.h"
#include "Vek/EventLoop.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/SimulatedSystem.h"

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

/// An alarm set for the first time may find no memory for its place. It is then not set at all,
/// and counts for nothing, not even as work put off, which a reply would wait for for ever.
TEST(ShortOfMemory, AnAlarmThatCannotBeSetIsNotSet) {
  struct Work : Vek::Alarm {
    void fire() override { ++fired; }
    int fired = 0;
  } work;
  // The loop and the seam to the system are made as the process starts.
  Vek::eventLoop();
  Vek::now();
  failNext = true;
  Testing::allocationRuleIs([](size_t) { return std::exchange(failNext, false); });
  EXPECT_THROW(work.timeMinIs(Vek::firstThing), std::bad_alloc);
  Testing::allocationRuleIs(nullptr);
  EXPECT_FALSE(Vek::eventLoop().workPutOff());
  EXPECT_EQ(work.timeMin(), Vek::never);

  work.timeMinIs(Vek::firstThing);
  EXPECT_TRUE(Vek::eventLoop().workPutOff());
  Vek::eventLoop().runOnce(0);
  EXPECT_EQ(work.fired, 1);
  EXPECT_FALSE(Vek::eventLoop().workPutOff());

  // One whose memory was taken beforehand needs none, and is not seen until it is set.
  Work reserved;
  reserved.reserve();
  EXPECT_FALSE(Vek::eventLoop().runOnce(0));
  Testing::allocationRuleIs([](size_t) { return true; });
  reserved.timeMinIs(Vek::firstThing);
  Testing::allocationRuleIs(nullptr);
  Vek::eventLoop().runOnce(0);
  EXPECT_EQ(reserved.fired, 1);
}

/// The first failure that a process reports may be for want of memory, and so may be any whose
/// count waits for its second to be over.
TEST(ShortOfMemory, AFailureIsReportedWithoutMemory) {
  Testing::SimulatedSystem system;
  const Vek::Descriptor descriptor(eventfd(0, 0));
  const Vek::DescriptorWatch watch(descriptor.get(), EPOLLIN, [&descriptor] {
    eventfd_t value = 0;
    eventfd_read(descriptor.get(), &value);
    throw std::bad_alloc();
  });
  const auto fail = [&] {
    eventfd_write(descriptor.get(), 1);
    Vek::eventLoop().runOnce(0);
  };
  const size_t reported = Vek::reportedExceptions();
  // The process's seam to the system is made as it starts, before memory can run out.
  Vek::now();
  testing::internal::CaptureStderr();
  Testing::allocationRuleIs([](size_t) { return true; });
  fail();
  fail();
  Testing::allocationRuleIs(nullptr);
  // The count that could not wait for a wake-up is said with the next failure.
  system.advance(2);
  fail();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Exception in handler of a descriptor: std::bad_alloc\n"
            "Exception in handler of a descriptor: std::bad_alloc (2 times since it was last "
            "said)\n");
  EXPECT_EQ(Vek::reportedExceptions(), reported + 3);
}

}  // namespace
