#include "PacketAccess/SocketCloser.h"

#include <pthread.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Pexon {
namespace {

/// Enough to close a thousand sockets in half a second where a grace period takes 30 ms.
constexpr size_t closingThreads = 64;

class Closer {
 public:
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

  static Closer& instance() {
    static Closer closer;
    return closer;
  }

  void close(Vek::Descriptor socket) {
    const std::scoped_lock lock(mutex_);
    if (threads_.empty()) start();
    waiting_.push_back(std::move(socket));
    ++unfinished_;
    work_.notify_one();
  }

  void finish() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
  }

 private:
  Closer() = default;

  ~Closer() {
    {
      const std::scoped_lock lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  /// The threads inherit the mask, so that every signal goes to the threads that watch for them.
  void start() {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (size_t count = 0; count < closingThreads; ++count)
      threads_.emplace_back([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  /// Closes what is left before it stops.
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      Vek::Descriptor socket = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      socket = {};
      lock.lock();
      if (--unfinished_ == 0) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Vek::Descriptor> waiting_;
  size_t unfinished_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void closeInBackground(Vek::Descriptor socket) {
  if (socket) Closer::instance().close(std::move(socket));
}

void finishClosing() { Closer::instance().finish(); }

}  // namespace Pexon
