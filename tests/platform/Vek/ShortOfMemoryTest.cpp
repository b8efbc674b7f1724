#include <sys/eventfd.h>

#include <gmock/gmock.h>

#include "Vek/Error.h"
#include "Vek/EventLoop.h"
#include "Vek/Trace.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/SimulatedSystem.h"

namespace Retrying {

struct Reader final : Vek::Alarm {
  void fire() override { throw std::bad_alloc(); }
};

}  // namespace Retrying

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
  Retrying::Reader reader;
  reader.reserve();
  const size_t reported = Vek::reportedExceptions();
  testing::internal::CaptureStderr();
  Testing::allocationRuleIs([](size_t) { return true; });
  fail();
  fail();
  reader.timeMinIs(Vek::firstThing);
  Vek::eventLoop().runOnce(0);
  Testing::allocationRuleIs(nullptr);
  // The count that could not wait for a wake-up is said with the next failure.
  system.advance(2);
  fail();
  // Each is known by its work: the function that the handler was written in, or the alarm's class.
  const std::string failure =
      "Exception in handler of a descriptor of "
      "ShortOfMemory_AFailureIsReportedWithoutMemory_Test::TestBody: out of memory";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            failure + "\nException in handler of an alarm of Retrying::Reader: out of memory\n" +
                failure + " (2 times since it was last said)\n");
  EXPECT_EQ(Vek::reportedExceptions(), reported + 4);
}

/// With no memory at all, not even for the failure's words: a watch fails as a lack of memory
/// all the same, and its trace, outside any guard, says so in full on standard error.
TEST(ShortOfMemory, AWatchFailsAsALackOfMemoryWhenNoMemoryIsLeft) {
  const Vek::Descriptor descriptor(eventfd(1, 0));
  Vek::eventLoop();
  Vek::traceSettingIs("Vek/0");
  testing::internal::CaptureStderr();
  int error = 0;
  Testing::allocationRuleIs([](size_t) { return true; });
  try {
    const Vek::DescriptorWatch watch(descriptor.get(), EPOLLIN, [] {});
  } catch (const Vek::ErrnoException& failure) {
    error = failure.error();
  } catch (const std::bad_alloc&) {
    error = -1;
  }
  Testing::allocationRuleIs(nullptr);
  Vek::traceSettingIs("");
  EXPECT_EQ(error, ENOMEM);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::EndsWith("Unexpected ErrnoException: watching a descriptor: Cannot "
                                "allocate memory\n"));
}

/// A record's words take no memory up to a length that any record of the platform's own keeps
/// within; longer ones take it, and keep what fits when there is none.
TEST(ShortOfMemory, ARecordsWordsNeedNoMemory) {
  struct Case {
    size_t length;
    bool memory;
    size_t kept;
  };
  const Vek::TraceHandle handle("ShortOfMemory");
  // Kept without memory, as the host's notices keep the agent's reports.
  std::array<char, 4096> words{};
  size_t length = 0;
  Vek::traceKeeperIs("ShortOfMemory", 0, [&](const Vek::TraceRecord& record) {
    length = record.text.copy(words.data(), words.size());
  });
  for (const Case& each : {Case{60, false, 60}, Case{1024, false, 1024}, Case{3000, false, 1024},
                           Case{3000, true, 3000}}) {
    const std::string text(each.length - 15, 'x');
    if (!each.memory) Testing::allocationRuleIs([](size_t) { return true; });
    VEK_TRACE(handle, 0, "receiver: " << "socke" << text);
    Testing::allocationRuleIs(nullptr);
    EXPECT_EQ(std::string_view(words.data(), length),
              ("receiver: socke" + text).substr(0, each.kept))
        << each.length << (each.memory ? " with memory" : " without");
  }
  Vek::traceKeeperIs("ShortOfMemory", 0, nullptr);
}

/// The counts that wait for their failure's second to be over are said when asked, without memory,
/// and at the exit.
TEST(ShortOfMemory, WhatIsUntoldIsSaidWhenAskedAndAtTheExit) {
  Testing::SimulatedSystem system;
  const Vek::Descriptor descriptor(eventfd(0, 0));
  const Vek::DescriptorWatch watch(descriptor.get(), EPOLLIN, [&descriptor] {
    eventfd_t value = 0;
    eventfd_read(descriptor.get(), &value);
    throw std::runtime_error("untold");
  });
  const auto fail = [&](int times) {
    for (int time = 0; time < times; ++time) {
      eventfd_write(descriptor.get(), 1);
      Vek::eventLoop().runOnce(0);
    }
  };
  testing::internal::CaptureStderr();
  fail(3);
  Testing::allocationRuleIs([](size_t) { return true; });
  Vek::sayUntoldExceptions();
  Vek::sayUntoldExceptions();
  Testing::allocationRuleIs(nullptr);
  const std::string failure =
      "Exception in handler of a descriptor of "
      "ShortOfMemory_WhatIsUntoldIsSaidWhenAskedAndAtTheExit_Test::TestBody: untold";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            failure + "\n" + failure + " (2 times since it was last said)\n");

  system.advance(2);
  EXPECT_EXIT(
      {
        fail(3);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      failure + "\n" + failure + " \\(2 times since it was last said\\)");
}

}  // namespace
