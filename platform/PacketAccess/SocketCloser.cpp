#include "PacketAccess/SocketCloser.h"

#include <pthread.h>
#include <sys/eventfd.h>

#include <array>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>
#include <vector>

namespace Pexon {
namespace {

/// Closes that wait at once share their grace periods. On 15 processors with a load of 30, the
/// host closed 1,000 sockets in 0.5 s on 64 threads, 0.7 s on 48, 1.0 to 1.1 s on 32, 1.3 to 1.5 s
/// on 24 and 1.6 to 2.1 s on 16; it takes 0.1 s to open them.
constexpr size_t mostClosingThreads = 32;
/// A closing thread was measured to use 7.6 KiB of its stack, its own record and thread-local
/// storage included; the sanitizers' frames are larger.
constexpr size_t closingStackBytes = size_t{64} * 1024;

/// Blocks every signal of the calling thread while it lives, so that a thread started meanwhile
/// inherits the mask and every signal goes to the threads that watch for them.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before_);
  }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_{};
};

/// Starts a thread for a socket that would wait for more than one close before its own, up to
/// mostClosingThreads, so that the few sockets of a small host share one thread. A socket that no
/// thread can take is closed by its caller, in place. The threads allocate nothing, so that none of
/// them gets a heap of its own.
class Closer {
 public:
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

  static Closer& instance() {
    static Closer closer;
    return closer;
  }

  void close(Vek::Descriptor socket) noexcept {
    {
      const std::scoped_lock lock(mutex_);
      if ((started_ == 0 || waiting_.size() > idle_) && started_ < threads_.size()) start();
      if (started_ != 0 && enqueue(socket)) {
        ++unfinished_;
        work_.notify_one();
        return;
      }
    }
    socket = {};
  }

  void finish() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
  }

  bool closing() {
    const std::scoped_lock lock(mutex_);
    return unfinished_ != 0;
  }

  void noticeIs(int eventDescriptor) {
    const std::scoped_lock lock(mutex_);
    notice_ = eventDescriptor;
  }

 private:
  Closer() = default;

  ~Closer() {
    {
      const std::scoped_lock lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (size_t each = 0; each < started_; ++each) pthread_join(threads_[each], nullptr);
  }

  /// Returns whether the socket is now queued; it stays with the caller when the queue cannot grow.
  bool enqueue(Vek::Descriptor& socket) noexcept {
    try {
      waiting_.push_back(std::move(socket));
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  /// Leaves the threads as they are when the system refuses another. A thread counts as idle from
  /// its start, so that the sockets that come before it runs do not start more.
  void start() noexcept {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, closingStackBytes);
    {
      const AllSignalsBlocked blocked;
      const auto run = [](void* closer) -> void* {
        static_cast<Closer*>(closer)->run();
        return nullptr;
      };
      if (Vek::system().pthread_create(&threads_[started_], &attributes, run, this) == 0) {
        ++started_;
        ++idle_;
      }
    }
    pthread_attr_destroy(&attributes);
  }

  /// Closes what is left before it stops. Taking the last socket frees no memory. The notice is
  /// written before the lock is let go, so that it is there once finish() returns.
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      --idle_;
      Vek::Descriptor socket = std::move(waiting_.back());
      waiting_.pop_back();
      lock.unlock();
      socket = {};
      lock.lock();
      ++idle_;
      if (--unfinished_ != 0) continue;
      done_.notify_all();
      // A full counter is readable already; the loop needs no more than that.
      if (notice_ >= 0) eventfd_write(notice_, 1);
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::vector<Vek::Descriptor> waiting_;
  size_t unfinished_ = 0;
  /// The threads that hold no socket.
  size_t idle_ = 0;
  /// The eventfd that is written each time that the last socket handed over has closed; -1 for
  /// none.
  int notice_ = -1;
  bool stopping_ = false;
  std::array<pthread_t, mostClosingThreads> threads_{};
  size_t started_ = 0;
};

}  // namespace

void closeInBackground(Vek::Descriptor socket) noexcept {
  if (socket) Closer::instance().close(std::move(socket));
}

void finishClosing() { Closer::instance().finish(); }

bool closing() { return Closer::instance().closing(); }

void closedNoticeIs(int eventDescriptor) { Closer::instance().noticeIs(eventDescriptor); }

}  // namespace Pexon
