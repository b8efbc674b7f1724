#include "Vek/EventLoop.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string_view>
#include <typeinfo>

#include "Vek/Error.h"

namespace Vek {
namespace {

constexpr size_t descriptorsPerPass = 64;

/// Rounded up, so that the loop never wakes just before an alarm is due.
int toMilliseconds(Seconds wait) {
  return wait == never ? -1
                       : static_cast<int>(std::clamp<double>(std::ceil(wait * 1e3), 0, INT_MAX));
}

/// The name of a class, or of the function that a lambda was written in, as a mangled name of the
/// simple kinds spells it, without anonymous namespaces: "Host::LineWriter::flush", say. It is read
/// without memory, for a handler often fails for want of it; what it cannot read, such as a
/// template's arguments, it leaves out.
std::string_view nameOf(const std::type_info& type, std::span<char> room) {
  std::string_view rest = type.name();
  if (rest.starts_with('Z')) rest.remove_prefix(1);
  const bool nested = rest.starts_with('N');
  if (nested) rest.remove_prefix(1);
  // A const member function's.
  if (nested && rest.starts_with('K')) rest.remove_prefix(1);
  size_t used = 0;
  while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) {
    size_t length = 0;
    for (; !rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()));
         rest.remove_prefix(1)) {
      length = length * 10 + static_cast<size_t>(rest.front() - '0');
    }
    if (length > rest.size()) break;
    const std::string_view part = rest.substr(0, length);
    rest.remove_prefix(length);
    // An anonymous namespace, which tells the reader nothing.
    if (part.starts_with("_GLOBAL__N")) continue;
    for (const std::string_view piece : {std::string_view(used == 0 ? "" : "::"), part}) {
      used += piece.copy(room.data() + used, room.size() - used);
    }
    if (!nested) break;
  }
  return {room.data(), used};
}

/// Reports a failure of the handler as one of `what`, "an alarm" say, of the work that `type`
/// names.
template <class Handler>
void runGuarded(const char* what, const std::type_info& type, const Handler& handler) {
  try {
    handler();
  } catch (...) {
    std::array<char, 96> name;
    std::array<char, 128> where;
    const std::string_view work = nameOf(type, name);
    const int length = std::snprintf(where.data(), where.size(), "%s of %.*s", what,
                                     static_cast<int>(work.size()), work.data());
    reportException(
        work.empty() ? std::string_view(what)
                     : std::string_view(where.data(), std::min<size_t>(length, where.size() - 1)));
  }
}

}  // namespace

EventLoop& eventLoop() {
  // Never destroyed: static objects may own alarms and watches. Its storage is no allocation, so
  // that only the kernel's part can be lacking, which the process meets as it starts.
  alignas(EventLoop) static std::array<std::byte, sizeof(EventLoop)> storage;
  static EventLoop& loop = *new (storage.data()) EventLoop;
  return loop;
}

EventLoop::EventLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ < 0) throw ErrnoException(errno, "epoll_create1");
}

bool EventLoop::runOnce(Seconds longestWait) {
  const bool servedDescriptors = serveDescriptors(std::min(longestWait, nextWakeUp() - now()));
  return serveAlarms() || servedDescriptors;
}

void EventLoop::settle() {
  while (runOnce(0)) {
  }
}

bool EventLoop::serveDescriptors(Seconds wait) {
  VEK_ASSERT_TEXT(unserved_.empty(), "the event loop is not run from a handler");
  std::array<epoll_event, descriptorsPerPass> ready;
  const int count = epoll_wait(epoll_, ready.data(), ready.size(), toMilliseconds(wait));
  if (count <= 0) return false;
  for (unserved_ = std::span(ready).first(count); !unserved_.empty();
       unserved_ = unserved_.subspan(1)) {
    if (const auto* watch = static_cast<DescriptorWatch*>(unserved_.front().data.ptr)) {
      const auto keepHandler = watch->handler_;
      runGuarded("a descriptor", keepHandler->target_type(), *keepHandler);
    }
  }
  return true;
}

bool EventLoop::serveAlarms() {
  const Seconds start = now();
  const U64 lastSerial = alarmsSet_;
  bool served = false;
  for (auto next = alarms_.begin(); next != alarms_.end() && next->first.first <= start;) {
    const auto [key, alarm] = *next;
    if (key.second <= lastSerial) {
      const bool putOff = alarm->putOff_;
      alarm->timeMinIs(never);
      const size_t reportedBefore = reportedExceptions();
      runGuarded("an alarm", typeid(*alarm), [due = alarm] { due->fire(); });
      if (putOff) putOffWorkFailures_ += reportedExceptions() - reportedBefore;
      served = true;
    }
    next = alarms_.upper_bound(key);
  }
  return served;
}

void Alarm::timeMinIs(Seconds time) { place(time, time < never && time <= now()); }

void Alarm::lateTimeMinIs(Seconds time) { place(time, false); }

void Alarm::reserve() {
  if (position_ || spareNode_) return;
  EventLoop& loop = eventLoop();
  // Out again before anything can see it.
  spareNode_ =
      loop.alarms_.extract(loop.alarms_.emplace(std::pair(never, ++loop.alarmsSet_), this).first);
}

void Alarm::place(Seconds time, bool putOff) {
  // Unsetting one that is not set needs no loop, which a destructor must not be the one to make.
  if (!position_ && !(time < never)) return;
  EventLoop& loop = eventLoop();
  if (position_) spareNode_ = loop.alarms_.extract(*std::exchange(position_, std::nullopt));
  if (std::exchange(putOff_, false)) --loop.putOffAlarms_;
  if (!(time < never)) return;
  const std::pair key(time, ++loop.alarmsSet_);
  if (spareNode_) {
    spareNode_.key() = key;
    position_ = loop.alarms_.insert(std::move(spareNode_)).position;
  } else {
    // The first setting allocates, and an alarm that could not be set is not counted as set.
    position_ = loop.alarms_.emplace(key, this).first;
  }
  putOff_ = putOff;
  if (putOff_) ++loop.putOffAlarms_;
}

DescriptorWatch::DescriptorWatch(int descriptor, U32 events, std::function<void()> handler)
    : descriptor_(descriptor) {
  // Memory for the handler is lacking as much as the kernel's for the watch would be, and is
  // waited out alike.
  try {
    handler_ = std::make_shared<std::function<void()>>(std::move(handler));
  } catch (const std::bad_alloc&) {
    throw ErrnoException(ENOMEM, "watching a descriptor");
  }
  epoll_event event{.events = events, .data = {.ptr = this}};
  if (epoll_ctl(eventLoop().epoll_, EPOLL_CTL_ADD, descriptor, &event) < 0) {
    throw ErrnoException(errno, "epoll_ctl(EPOLL_CTL_ADD)");
  }
}

DescriptorWatch::~DescriptorWatch() {
  EventLoop& loop = eventLoop();
  epoll_ctl(loop.epoll_, EPOLL_CTL_DEL, descriptor_, nullptr);
  for (epoll_event& event : loop.unserved_) {
    if (event.data.ptr == this) event.data.ptr = nullptr;
  }
}

}  // namespace Vek
