#include "PacketAccess/SocketCloser.h"

#include <pthread.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>
#include <ranges>
#include <vector>

#include "Vek/EventLoop.h"

namespace Pexon {
namespace {

/// Closes that wait at once share their grace periods. On 15 processors with a load of 30, the
/// host closed 1,000 sockets in 0.5 s on 64 threads, 0.7 s on 48, 1.0 to 1.1 s on 32, 1.3 to 1.5 s
/// on 24 and 1.6 to 2.1 s on 16; it takes 0.1 s to open them.
constexpr size_t mostClosingThreads = 32;
/// A closing thread was measured to use 7.6 KiB of its stack, its own record and thread-local
/// storage included; the sanitizers' frames are larger.
constexpr size_t closingStackBytes = size_t{64} * 1024;
/// Without a thread the loop closes sockets itself, for so long at a time, one close at least, and
/// then serves the rest of its work for as long before it closes more: a close takes a grace
/// period, some 20 ms, so replies and signals wait no more than a slice.
constexpr Vek::Seconds closingSlice = 0.05;
constexpr Vek::Seconds closingPause = 0.05;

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
/// mostClosingThreads, so that the few sockets of a small host share one thread. While no thread
/// can be had the sockets wait in the queue, which the loop's alarm closes a slice at a time,
/// asking for a thread again first; a socket for which the queue has no room is closed by its
/// caller, in place. The threads allocate nothing, so that none of them gets a heap of its own.
class Closer final : private Vek::Alarm {
 public:
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

  static Closer& instance() {
    static Closer closer;
    return closer;
  }

  void close(Vek::Descriptor socket, const void* owner) noexcept {
    {
      const std::scoped_lock lock(mutex_);
      if (owner != nullptr) forget(owner);
      if ((started_ == 0 || waiting_.size() > idle_) && started_ < threads_.size()) start();
      if (enqueue(socket, owner)) {
        ++unfinished_;
        if (started_ != 0) return work_.notify_one();
        if (closeHere()) return;
        socket = std::move(waiting_.back().socket);
        waiting_.pop_back();
        --unfinished_;
      }
    }
    socket = {};
  }

  Vek::Descriptor reclaim(const void* owner) noexcept {
    const std::scoped_lock lock(mutex_);
    const auto queued = std::ranges::find(waiting_, owner, &Queued::owner);
    if (queued == waiting_.end()) return {};
    Vek::Descriptor socket = std::move(queued->socket);
    waiting_.erase(queued);
    if (--unfinished_ == 0) done_.notify_all();
    return socket;
  }

  /// Closes what waits alongside the threads, or without them.
  void finish() {
    std::unique_lock lock(mutex_);
    while (!waiting_.empty()) closeNext(lock);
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
  struct Queued {
    Vek::Descriptor socket;
    /// Who may take it back; null for nobody.
    const void* owner = nullptr;
  };

  Closer() = default;

  /// Closes what is left alongside the threads, whose waits overlap with its own.
  ~Closer() override {
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
      work_.notify_all();
      while (!waiting_.empty()) closeNext(lock);
    }
    for (size_t each = 0; each < started_; ++each) pthread_join(threads_[each], nullptr);
  }

  /// Only the socket that an owner handed over last is for it to take back.
  void forget(const void* owner) noexcept {
    for (Queued& queued : waiting_) {
      if (queued.owner == owner) queued.owner = nullptr;
    }
  }

  /// Returns whether the socket is now queued; it stays with the caller when the queue cannot grow.
  bool enqueue(Vek::Descriptor& socket, const void* owner) noexcept {
    try {
      waiting_.push_back({std::move(socket), owner});
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  /// Has the loop close the queue, unless it will already. Returns false where its alarm cannot be
  /// set for want of memory, which only its first setting takes.
  bool closeHere() noexcept {
    if (timeMin() != Vek::never) return true;
    try {
      timeMinIs(Vek::now() + closingPause);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  /// A slice of the queue, on the loop, where no thread could be started since.
  void fire() override {
    std::unique_lock lock(mutex_);
    while (waiting_.size() > idle_ && started_ < threads_.size() && start()) {
    }
    if (started_ != 0) return work_.notify_all();
    // Owners may have taken back what waited.
    for (const Vek::Seconds began = Vek::now();
         !waiting_.empty() && Vek::now() - began < closingSlice;) {
      closeNext(lock);
    }
    if (!waiting_.empty()) timeMinIs(Vek::now() + closingPause);
  }

  /// Closes the socket at the queue's end that nobody may take back, or else the one at its end,
  /// without the lock.
  void closeNext(std::unique_lock<std::mutex>& lock) {
    const auto nobodys = std::ranges::find(std::views::reverse(waiting_), nullptr, &Queued::owner);
    if (nobodys != waiting_.rend()) std::swap(*nobodys, waiting_.back());
    Vek::Descriptor socket = std::move(waiting_.back().socket);
    waiting_.pop_back();
    lock.unlock();
    socket = {};
    lock.lock();
    closed();
  }

  /// The notice is written before the lock is let go, so that it is there once finish() returns.
  void closed() {
    if (--unfinished_ != 0) return;
    done_.notify_all();
    // A full counter is readable already; the loop needs no more than that.
    if (notice_ >= 0) eventfd_write(notice_, 1);
  }

  /// Leaves the threads as they are, and returns false, when the system refuses another. A thread
  /// counts as idle from its start, so that the sockets that come before it runs do not start more.
  bool start() noexcept {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, closingStackBytes);
    bool started = false;
    {
      const AllSignalsBlocked blocked;
      const auto run = [](void* closer) -> void* {
        static_cast<Closer*>(closer)->run();
        return nullptr;
      };
      // The C library asserts that errno tells ENOMEM where the storage of the thread's own
      // variables cannot be had, and an allocator that fails need not set it.
      errno = ENOMEM;
      started = Vek::system().pthread_create(&threads_[started_], &attributes, run, this) == 0;
    }
    pthread_attr_destroy(&attributes);
    if (!started) return false;
    ++started_;
    ++idle_;
    return true;
  }

  /// Closes what is left before it stops. Taking the last socket frees no memory.
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      --idle_;
      closeNext(lock);
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::vector<Queued> waiting_;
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

void closeInBackground(Vek::Descriptor socket, const void* owner) noexcept {
  if (socket) Closer::instance().close(std::move(socket), owner);
}

Vek::Descriptor reclaim(const void* owner) noexcept { return Closer::instance().reclaim(owner); }

void finishClosing() { Closer::instance().finish(); }

bool closing() { return Closer::instance().closing(); }

void closedNoticeIs(int eventDescriptor) { Closer::instance().noticeIs(eventDescriptor); }

}  // namespace Pexon
