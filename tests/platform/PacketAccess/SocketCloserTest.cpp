// A program of its own: it replaces the allocator, to make the closer's queue fail to grow.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <csignal>

#include <gmock/gmock.h>

#include "PacketAccess/SocketCloser.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/SimulatedSystem.h"

namespace Pexon {
namespace {

using Call = Testing::SimulatedSystem::Call;

bool isOpen(int descriptor) { return fcntl(descriptor, F_GETFD) >= 0; }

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

TEST_F(SocketCloserTest, WithoutAThreadASocketIsClosedWhereItStandsAndTheMaskIsRestored) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &only, nullptr), 0);
  system.fail(Call::pthread_create, EAGAIN);

  const int destroyed = openSocket();
  const int replaced = openSocket();
  {
    PacketSocket socket(destroyed);
    PacketSocket other(replaced);
    other = PacketSocket(openSocket());
    EXPECT_FALSE(isOpen(replaced));
  }
  EXPECT_FALSE(isOpen(destroyed));
  EXPECT_TRUE(isBlocked(SIGUSR1));
  EXPECT_FALSE(isBlocked(SIGUSR2));

  // Once a thread can be had again, sockets close in the background.
  const size_t refused = system.count(Call::pthread_create);
  system.mend(Call::pthread_create);
  {
    PacketSocket socket(openSocket());
  }
  EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
  EXPECT_EQ(system.count(Call::pthread_create), refused + 1);
  EXPECT_TRUE(isBlocked(SIGUSR1));
  EXPECT_FALSE(isBlocked(SIGUSR2));
}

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
    EXPECT_EQ(eventfd_read(notice.get(), &count), 0) << round;
  }
  closedNoticeIs(-1);
  {
    PacketSocket socket(openSocket());
  }
  finishClosing();
  EXPECT_NE(eventfd_read(notice.get(), &count), 0);
}

TEST(ClosingThreadTest, AThreadThatCannotBeHadLeavesErrnoAsItWas) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // No process has room for such a stack.
  pthread_attr_setstacksize(&attributes, size_t{1} << 60);
  pthread_t thread{};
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
  Testing::allocationRuleIs([](size_t /*bytes*/) { return true; });
  {
    PacketSocket closing(socket);
  }
  Testing::allocationRuleIs(nullptr);
  EXPECT_FALSE(isOpen(socket));

  {
    PacketSocket closing(openSocket());
  }
  EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
}

}  // namespace
}  // namespace Pexon
