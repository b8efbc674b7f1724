#pragma once

#include <sys/epoll.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "Vek/System.h"

namespace Vek {

/// The wake-up time of what is not to wake.
inline constexpr Seconds never = std::numeric_limits<Seconds>::infinity();
/// The wake-up time of what is to run on the next pass ahead of every other alarm, however late
/// those are. Set from a descriptor's handler, it runs on the same pass.
inline constexpr Seconds firstThing = -never;

class Alarm;
class DescriptorWatch;

/// The process's one event loop. An exception that leaves a handler is reported, and it goes on.
class EventLoop {
 public:
  /// One pass: waits at most `longestWait` for work, serves the ready descriptors, then the alarms
  /// that are due. An alarm set by an alarm waits for the next pass, so none can starve the rest.
  /// Returns whether anything ran.
  bool runOnce(Seconds longestWait = never);

  /// Makes passes, without waiting, until one finds nothing to do.
  void settle();

  /// The time of the earliest alarm.
  Seconds nextWakeUp() const { return alarms_.empty() ? never : alarms_.begin()->first.first; }

  /// Whether an alarm waits that was set for a time that had come already: work that a handler put
  /// off to a later pass. A wake-up that came due while the loop was busy is not such work, nor is
  /// the rest of one (Alarm::lateTimeMinIs), so a loop that has fallen behind has none the more.
  bool workPutOff() const { return putOffAlarms_ > 0; }
  /// How many failures were reported while work that was put off ran, in its handlers or in those
  /// that it called.
  size_t putOffWorkFailures() const { return putOffWorkFailures_; }

 private:
  friend Alarm;
  friend DescriptorWatch;
  friend EventLoop& eventLoop();

  /// By time, then in the order in which they were set.
  using Alarms = std::map<std::pair<Seconds, U64>, Alarm*>;

  EventLoop();
  bool serveDescriptors(Seconds wait);
  bool serveAlarms();

  int epoll_;
  std::span<epoll_event> unserved_;
  Alarms alarms_;
  U64 alarmsSet_ = 0;
  size_t putOffAlarms_ = 0;
  size_t putOffWorkFailures_ = 0;
};

EventLoop& eventLoop();

/// A wake-up time on the monotonic clock, which fires once. Setting it again allocates nothing.
class Alarm {
 public:
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  Seconds timeMin() const { return position_ ? (*position_)->first.first : never; }
  /// Raises std::bad_alloc only where it is set for the first time without reserve(), and then
  /// stays unset.
  void timeMinIs(Seconds time);
  /// Sets it for the rest of a wake-up that came due at `time`, work too long for one pass: it
  /// runs on a later pass in its place among the wake-ups that are late, so it is no work put off.
  void lateTimeMinIs(Seconds time);
  /// Takes the memory that setting it needs, so that no setting can fail for want of it later.
  void reserve();

 protected:
  Alarm() = default;
  virtual ~Alarm() { timeMinIs(never); }
  virtual void fire() = 0;

 private:
  friend EventLoop;

  void place(Seconds time, bool putOff);

  std::optional<EventLoop::Alarms::iterator> position_;
  EventLoop::Alarms::node_type spareNode_;
  /// It was set for a time that had come.
  bool putOff_ = false;
};

/// Runs a handler on each pass of the loop in which a descriptor is ready or has failed. It must
/// go before the descriptor is closed, and may go from inside its own handler.
class DescriptorWatch {
 public:
  /// `events` is EPOLLIN, EPOLLOUT or both. Raises ErrnoException for a descriptor that cannot be
  /// watched (EPERM: a regular file, which is always ready), ENOMEM too when the memory for the
  /// watch is lacking.
  DescriptorWatch(int descriptor, U32 events, std::function<void()> handler);
  DescriptorWatch(const DescriptorWatch&) = delete;
  DescriptorWatch& operator=(const DescriptorWatch&) = delete;
  ~DescriptorWatch();

 private:
  friend EventLoop;

  int descriptor_;
  std::shared_ptr<std::function<void()>> handler_;
};

}  // namespace Vek
