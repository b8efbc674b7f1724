// A program of its own: it replaces the allocator, to make the closer's queue fail to grow.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <gmock/gmock.h>

#include "PacketAccess/SocketCloser.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/SimulatedSystem.h"

namespace Pexon {
namespace {

using Call = Testing::SimulatedSystem::Call;

// Asks about the number alone, so a descriptor opened later under the same number would count as
// open.
bool isOpen(int descriptor) { return fcntl(descriptor, F_GETFD) >= 0; }

// With a null new set, pthread_sigmask changes nothing and just reports the calling thread's mask.
bool isBlocked(int signal) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

class SocketCloserTest : public testing::Test {
 protected:
  /// Any socket does: the closer does not look at what it closes.
  int openSocket() { return system.socket(AF_INET, SOCK_DGRAM, 0); }

  Testing::SimulatedSystem system;
};

TEST_F(SocketCloserTest, WithoutAThreadTheLoopClosesASliceAtATimeAndTheMaskIsRestored) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGUSR1);
  // One signal blocked and another not: a mask left wholly blocked or wholly open after an attempt
  // to start a thread would fail one of the two checks.
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &only, nullptr), 0);
  system.fail(Call::pthread_create, EAGAIN);
  // Each close takes a grace period of 30 ms.
  system.closing = [this] { system.spend(0.03); };
  const auto stillOpen = [](const std::vector<int>& sockets) {
    return std::ranges::count_if(sockets, isOpen);
  };

  std::vector<int> sockets;
  sockets.reserve(7);
  for (int each = 0; each < 5; ++each) sockets.push_back(openSocket());
  {
    std::vector<PacketSocket> closing;
    closing.reserve(sockets.size());
    for (const int socket : sockets) closing.emplace_back(socket);
    // Assignment hands over the socket held before, and the end of the scope hands over its
    // replacement. With the five in the vector that makes seven.
    PacketSocket replaced(openSocket());
    sockets.push_back(replaced.get());
    replaced = PacketSocket(openSocket());
    sockets.push_back(replaced.get());
  }
  // Nothing closes in the handler that hands them over, and a slice closes two of them.
  EXPECT_EQ(stillOpen(sockets), 7);
  // Two closes of 30 ms overrun the 50 ms waited for here, which leaves five; the next 120 ms see
  // two more closed, which leaves three.
  system.advance(0.05);
  EXPECT_EQ(stillOpen(sockets), 5);
  system.advance(0.12);
  EXPECT_EQ(stillOpen(sockets), 3);
  EXPECT_TRUE(isBlocked(SIGUSR1));
  EXPECT_FALSE(isBlocked(SIGUSR2));

  // Once a thread can be had again, the rest closes in the background.
  const size_t refused = system.count(Call::pthread_create);
  // The count of attempts was taken just before this, so a higher one at the end proves that a
  // thread was asked for again.
  system.mend(Call::pthread_create);
  system.advance(0.12);
  finishClosing();
  // Dropped after finishClosing(), when no close is left that could still be calling it.
  system.closing = {};
  EXPECT_EQ(stillOpen(sockets), 0);
  EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
  EXPECT_GT(system.count(Call::pthread_create), refused);
  EXPECT_TRUE(isBlocked(SIGUSR1));
  EXPECT_FALSE(isBlocked(SIGUSR2));
}

// The socket stays open and closing() stays true until finishClosing(), which then does the work
// in the calling thread.
TEST_F(SocketCloserTest, WithoutAThreadFinishingClosesInPlace) {
  system.fail(Call::pthread_create, EAGAIN);
  const int socket = openSocket();
  closeInBackground(Vek::Descriptor(socket));
  EXPECT_TRUE(isOpen(socket));
  EXPECT_TRUE(closing());
  finishClosing();
  EXPECT_FALSE(isOpen(socket));
  EXPECT_FALSE(closing());
}

TEST_F(SocketCloserTest, AnOwnerTakesBackTheLastSocketThatItHandedOverUntilItsCloseBegins) {
  system.fail(Call::pthread_create, EAGAIN);
  // The address serves as the key under which sockets are handed over and reclaimed; the value
  // plays no part.
  const int owner = 0;
  const int earlier = openSocket();
  const int last = openSocket();
  const int nobodys = openSocket();
  closeInBackground(Vek::Descriptor(earlier), &owner);
  closeInBackground(Vek::Descriptor(last), &owner);
  // A socket without an owner, queued after the owner's last one, must not hide that one from
  // reclaim().
  closeInBackground(Vek::Descriptor(nobodys));
  Vek::Descriptor taken = reclaim(&owner);
  EXPECT_EQ(taken.get(), last);
  // One socket can be had back, not the whole history: the earlier one is still queued but stays
  // out of reach and is closed below.
  EXPECT_FALSE(reclaim(&owner));

  system.advance(1);
  EXPECT_FALSE(closing());
  EXPECT_FALSE(isOpen(earlier));
  EXPECT_FALSE(isOpen(nobodys));
  EXPECT_TRUE(isOpen(last));

  // The loop finds nothing left to close once it has all been taken back.
  closeInBackground(std::move(taken), &owner);
  taken = reclaim(&owner);
  system.advance(1);
  EXPECT_TRUE(isOpen(last));
  closeInBackground(std::move(taken), &owner);
  system.advance(1);
  // Once the close has happened, reclaim() gives an empty descriptor and not a number that may by
  // then belong to something else.
  EXPECT_FALSE(reclaim(&owner));
  EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
}

// Finishing leaves the thread waiting, so three rounds of one socket start one thread in all.
TEST_F(SocketCloserTest, AnIdleThreadClosesTheNextSocket) {
  for (int round = 0; round < 3; ++round) {
    {
      PacketSocket socket(openSocket());
    }
    finishClosing();
  }
  EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
  EXPECT_EQ(system.count(Call::pthread_create), 1U);
}

// The second socket is handed over right behind the first, perhaps before the new thread has
// begun, and must not start another.
TEST_F(SocketCloserTest, TwoSocketsAtOnceShareOneThread) {
  for (int round = 0; round < 3; ++round) {
    {
      PacketSocket first(openSocket());
      PacketSocket second(openSocket());
    }
    finishClosing();
  }
  EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
  EXPECT_EQ(system.count(Call::pthread_create), 1U);
}

TEST_F(SocketCloserTest, TellsAnEventDescriptorOnceTheSocketsHandedOverHaveClosed) {
  const Vek::Descriptor notice(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  ASSERT_TRUE(notice);
  closedNoticeIs(notice.get());
  eventfd_t count = 0;
  for (int round = 0; round < 2; ++round) {
    {
      PacketSocket first(openSocket());
      PacketSocket second(openSocket());
    }
    finishClosing();
    EXPECT_FALSE(closing());
    // Reading sets the counter back to zero, so the second round passes only if the closer has
    // written again. The descriptor does not block, so a missing notice fails the read instead of
    // hanging the test.
    EXPECT_EQ(eventfd_read(notice.get(), &count), 0) << round;
  }
  closedNoticeIs(-1);
  {
    PacketSocket socket(openSocket());
  }
  finishClosing();
  // The counter was emptied by the last round and nothing was written since, so the read fails.
  EXPECT_NE(eventfd_read(notice.get(), &count), 0);
}

TEST(ClosingThreadTest, AThreadThatCannotBeHadLeavesErrnoAsItWas) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // No process has room for such a stack.
  pthread_attr_setstacksize(&attributes, size_t{1} << 60);
  pthread_t thread{};
  // pthread_create reports failure by its return value, yet the calls beneath it may set errno. A
  // value put there beforehand shows whether it was kept.
  errno = EINTR;
  EXPECT_NE(Vek::System().pthread_create(
                &thread, &attributes, [](void* /*unused*/) -> void* { return nullptr; }, nullptr),
            0);
  EXPECT_EQ(errno, EINTR);
  pthread_attr_destroy(&attributes);
}

TEST_F(SocketCloserTest, WithoutRoomInTheQueueASocketIsClosedWhereItStands) {
  const int socket = openSocket();
  // As in a program that has long run: the real system exists, and the count has its entry.
  Vek::system();
  system.count(Call::pthread_create);
  // Refuses every allocation, so the scope below holds nothing but the socket's destructor at
  // work.
  Testing::allocationRuleIs([](size_t /*bytes*/) { return true; });
  {
    PacketSocket closing(socket);
  }
  // Lifted before the check, because reporting a failed expectation allocates too. No
  // finishClosing() comes between, so the socket must have been closed in the destructor itself.
  Testing::allocationRuleIs(nullptr);
  EXPECT_FALSE(isOpen(socket));

  {
    PacketSocket closing(openSocket());
  }
  EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
}

}  // namespace
}  // namespace Pexon
