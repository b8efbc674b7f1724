/*
 * Drives the event loop on simulated time and on eventfd descriptors. Sleepers ask the clock for
 * wake-ups, descriptor watches call their handlers, and the recorded turns show the order, the
 * fairness and the handling of exceptions. advance() moves the time and lets due handlers run,
 * while runOnce() takes a single pass. The last case runs a separate program and judges it by its
 * output and exit status.
 */
#include <sys/eventfd.h>

#include <cstdio>

#include <gmock/gmock.h>

#include "Vek/Clock.h"
#include "Vek/Machine.h"
#include "tests/Support/SimulatedSystem.h"

namespace {

using testing::ElementsAre;

class Sleeper final : public Vek::PtrInterface {
  struct VekTicker : Vek::Reactor<const Vek::Clock, Sleeper> {
    void onTime() override { owner().action_(); }
  };

 public:
  Sleeper(Vek::Seconds delay, std::function<void()> action) : action_(std::move(action)) {
    wakeIn(delay);
  }
  // Turns the delay into a point in time that replaces the one asked for before: 1 and then 3
  // seconds fires once, at 3. A negative delay is already due.
  void wakeIn(Vek::Seconds delay) { ticker_.reactor().timeMinIs(Vek::now() + delay); }

  VEK_WATCHED(VekTicker, ticker, Vek::activityManager()->clock())

 private:
  std::function<void()> action_;
};

struct EventLoop : testing::Test {
  // The counter starts at 1 and no handler reads it, so the descriptor stays ready on every pass.
  static Vek::Descriptor readableDescriptor() { return Vek::Descriptor(eventfd(1, 0)); }

  Testing::SimulatedSystem system;
  Vek::EventLoop& loop = Vek::eventLoop();
};

TEST_F(EventLoop, EachReactorsWakeUpTimeFiresOnce) {
  std::vector<Vek::Seconds> fired;
  const auto record = [&, start = Vek::now()] { fired.push_back(Vek::now() - start); };
  const auto late = Vek::make<Sleeper>(5, record);
  const auto moved = Vek::make<Sleeper>(1, record);
  const auto unbound = Vek::make<Sleeper>(2, record);
  auto destroyed = Vek::make<Sleeper>(2, record);
  moved->wakeIn(3);
  unbound->tickerDel();
  destroyed = nullptr;
  system.stepWallClock(-3600);
  system.advance(100);
  EXPECT_THAT(fired, ElementsAre(3, 5));
  EXPECT_EQ(loop.nextWakeUp(), Vek::never);
}

TEST_F(EventLoop, AskingForNowOverAndOverStarvesNobody) {
  std::string turns;
  Vek::Ptr<Sleeper> eager;
  eager = Vek::make<Sleeper>(0, [&] {
    turns += 'a';
    eager->wakeIn(-1);
  });
  const auto patient = Vek::make<Sleeper>(0, [&] { turns += 'p'; });
  const Vek::Descriptor descriptor = readableDescriptor();
  const Vek::DescriptorWatch watch(descriptor.get(), EPOLLIN, [&] { turns += 'd'; });
  for (int pass = 0; pass < 3; ++pass) loop.runOnce();
  // The passes are dap, da and da: the descriptor goes first, and eager's new wake-up, though
  // already past, waits for the next pass and so lets patient in.
  EXPECT_EQ(turns, "dapdada");
}

TEST_F(EventLoop, AHandlerMayEndItsOwnWatchAndAnotherThatIsReady) {
  const Vek::Descriptor descriptors[] = {readableDescriptor(), readableDescriptor()};
  std::vector<std::unique_ptr<Vek::DescriptorWatch>> watches;
  int runs = 0;
  for (const auto& descriptor : descriptors) {
    watches.push_back(std::make_unique<Vek::DescriptorWatch>(descriptor.get(), EPOLLIN, [&] {
      // This destroys the watch whose handler is running, so the loop must keep the function alive
      // until it returns; the other watch, ready in the same pass, must not be called.
      watches.clear();
      ++runs;
    }));
  }
  loop.settle();
  EXPECT_EQ(runs, 1);
}

TEST_F(EventLoop, GoesOnAfterAnException) {
  bool reached = false;
  const Vek::Descriptor descriptor = readableDescriptor();
  const Vek::DescriptorWatch watch(descriptor.get(), EPOLLIN,
                                   [] { throw std::runtime_error("from a descriptor"); });
  const auto thrower = Vek::make<Sleeper>(0, [] { throw std::runtime_error("from a clock"); });
  const auto next = Vek::make<Sleeper>(0, [&] { reached = true; });
  const size_t reported = Vek::reportedExceptions();
  testing::internal::CaptureStderr();
  loop.runOnce();
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::MatchesRegex(".*from a descriptor.*from a clock.*"));
  EXPECT_EQ(Vek::reportedExceptions(), reported + 2);
  EXPECT_TRUE(reached);
}

TEST_F(EventLoop, TheSameFailureIsSaidAtMostOnceASecondWithItsCount) {
  const Vek::Descriptor descriptor(eventfd(0, 0));
  const Vek::DescriptorWatch watch(descriptor.get(), EPOLLIN, [&] {
    eventfd_t value = 0;
    // Reading sets the counter back to 0, so each write gives one failure.
    eventfd_read(descriptor.get(), &value);
    throw std::runtime_error("over and over");
  });
  const auto other = Vek::make<Sleeper>(0.5, [] { throw std::runtime_error("once"); });
  const size_t reported = Vek::reportedExceptions();
  const auto saidAfter = [&](int failures, Vek::Seconds then) {
    testing::internal::CaptureStderr();
    for (int failure = 0; failure < failures; ++failure) {
      eventfd_write(descriptor.get(), 1);
      loop.runOnce(0);
    }
    system.advance(then);
    return testing::internal::GetCapturedStderr();
  };
  // A handler is known by the function that it was written in.
  const std::string failure =
      "Exception in handler of a descriptor of "
      "EventLoop_TheSameFailureIsSaidAtMostOnceASecondWithItsCount_Test::TestBody: over and over";
  EXPECT_EQ(saidAfter(1000, 0.5), failure + "\nException in handler of time: once\n");
  // The count comes once the second is over, even when the failure does not come again.
  EXPECT_EQ(saidAfter(0, 0.5), failure + " (999 times since it was last said)\n");
  // The report at 1.0 opened a new second: these 10 are held, one more comes at 1.9, and all 11
  // are told at 2.0.
  EXPECT_EQ(saidAfter(10, 0.5), "");
  EXPECT_EQ(saidAfter(0, 0.4), "");
  EXPECT_EQ(saidAfter(1, 0.1), failure + " (11 times since it was last said)\n");
  EXPECT_EQ(saidAfter(0, 5), "");
  // Nothing was held during the quiet 5 seconds, so this failure is said at once and without a
  // count.
  EXPECT_EQ(saidAfter(1, 0), failure + "\n");
  // 1000, 10, 1 and 1 from the descriptor and 1 from the other handler: failures count even when
  // they are not printed.
  EXPECT_EQ(Vek::reportedExceptions(), reported + 1013);
}

/// What a failed start unwinds needs neither the loop nor the seam to the system to be made, which
/// could then fail for want of a descriptor or of memory inside a destructor.
TEST(Unwinding, NeedsNothingThatMayBeLacking) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an allocator preloaded beside the sanitizers' does not work";
#endif
  for (const char* failing : {"0", "1"}) {
    // Standard error is joined to the output, so a complaint there also breaks the comparison with
    // the expected line.
    const std::string command =
        "LD_PRELOAD='" FAIL_ONE_ALLOCATION "' FAIL_ALLOCATION=" + std::string(failing) +
        " '" UNWINDING "' 2>&1";
    std::FILE* program = popen(command.c_str(), "r");
    std::array<char, 512> output{};
    const size_t read = std::fread(output.data(), 1, output.size() - 1, program);
    EXPECT_EQ(pclose(program), 0) << "allocation " << failing << " failing";
    EXPECT_EQ(std::string_view(output.data(), read), "unwound\n")
        << "allocation " << failing << " failing";
  }
}

}  // namespace
