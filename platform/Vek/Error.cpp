#include "Vek/Error.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Vek/EventLoop.h"
#include "Vek/Trace.h"

namespace Vek {
namespace {

TraceHandle trace("Vek");
const Expect* innermostExpect = nullptr;
size_t exceptionsReported = 0;

}  // namespace

ErrnoException::ErrnoException(int error, std::string_view text) noexcept : error_(error) {
  text_[text.copy(text_.data(), text_.size() - 1)] = '\0';
  // The GNU form, which writes no more than it is given and may return words of its own instead.
  std::array<char, 64> words;
  const char* said = strerror_r(error, words.data(), words.size());
  std::snprintf(what_.data(), what_.size(), "%s: %s", text_.data(), said);
  if (!Expect::expected(id)) {
    VEK_TRACE(trace, 0, "Unexpected ErrnoException: " << what());
  }
}

void throwRangeException(const std::string& text) { throw RangeException(text); }

void throwNameInUseException(const std::string& text) { throw NameInUseException(text); }

Expect::Expect(int exceptionId) : exceptionId_(exceptionId), outer_(innermostExpect) {
  innermostExpect = this;
}

Expect::~Expect() { innermostExpect = outer_; }

bool Expect::expected(int exceptionId) {
  for (const Expect* guard = innermostExpect; guard; guard = guard->outer_) {
    if (guard->exceptionId_ == exceptionId) return true;
  }
  return false;
}

namespace {

/// The failures of handlers said lately. Each is said when it first comes, then at most once a
/// second with how many times it came since, so that a handler that fails over and over neither
/// floods standard error nor holds up the loop writing. The records are kept without allocating,
/// for the failure is often a want of memory; a failure whose words are longer than they hold is
/// known by its first words.
class ExceptionReports final : public Alarm {
 public:
  /// Never destroyed, for a handler may fail while static objects go. Its storage is no
  /// allocation, which the first failure may be made for want of.
  static ExceptionReports& instance() {
    alignas(ExceptionReports) static std::array<std::byte, sizeof(ExceptionReports)> storage;
    static ExceptionReports& reports = *new (storage.data()) ExceptionReports;
    return reports;
  }

  void report(std::string_view where, std::string_view text) {
    if (held_) {
      if (heldCount_++ == 0) {
        copy(where, firstHeld_.where);
        copy(text, firstHeld_.text);
      }
      return;
    }
    const Seconds now = Vek::now();
    Failure& failure = find(where, text, now);
    if (now < failure.lastSaid + interval) {
      ++failure.untold;
      try {
        if (failure.lastSaid + interval < timeMin()) timeMinIs(failure.lastSaid + interval);
      } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch)
        // Placing the wake-up may need memory the first time; without it, the count waits for the
        // failure's next coming.
      }
      return;
    }
    ++failure.untold;
    say(failure, now);
  }

  /// Says every count that waits for its failure's second to be over.
  void sayUntold() {
    const Seconds now = Vek::now();
    for (Failure& failure : failures_) {
      if (failure.untold != 0) say(failure, now);
    }
    timeMinIs(never);
  }

  void heldIs(bool held) {
    held_ = held;
    heldCount_ = 0;
    firstHeld_ = {};
  }

  HeldExceptions held() const {
    return {.count = heldCount_, .where = firstHeld_.where.data(), .text = firstHeld_.text.data()};
  }

 private:
  static constexpr Seconds interval = 1;

  struct Failure {
    std::array<char, 128> where{};
    std::array<char, 192> text{};
    Seconds lastSaid = -never;
    /// Since it was last said, counting the coming that is being said.
    size_t untold = 0;
  };

  ExceptionReports() = default;

  static void copy(std::string_view from, std::span<char> to) {
    const size_t length = std::min(from.size(), to.size() - 1);
    std::memcpy(to.data(), from.data(), length);
    to[length] = '\0';
  }

  static bool same(std::string_view from, std::span<const char> kept) {
    const std::string_view shown = from.substr(0, kept.size() - 1);
    return std::strncmp(kept.data(), shown.data(), shown.size()) == 0 && kept[shown.size()] == '\0';
  }

  /// A failure that is not kept takes the place of the one said longest ago, whose count is said
  /// first.
  Failure& find(std::string_view where, std::string_view text, Seconds now) {
    Failure* oldest = &failures_.front();
    for (Failure& failure : failures_) {
      if (same(where, failure.where) && same(text, failure.text)) return failure;
      if (failure.lastSaid < oldest->lastSaid) oldest = &failure;
    }
    if (oldest->untold != 0) say(*oldest, now);
    *oldest = {};
    copy(where, oldest->where);
    copy(text, oldest->text);
    return *oldest;
  }

  static void say(Failure& failure, Seconds now) {
    if (failure.untold > 1) {
      std::fprintf(stderr, "Exception in handler of %s: %s (%zu times since it was last said)\n",
                   failure.where.data(), failure.text.data(), failure.untold);
    } else {
      std::fprintf(stderr, "Exception in handler of %s: %s\n", failure.where.data(),
                   failure.text.data());
    }
    failure.lastSaid = now;
    failure.untold = 0;
  }

  void fire() override {
    const Seconds now = Vek::now();
    Seconds next = never;
    for (Failure& failure : failures_) {
      if (failure.untold == 0) continue;
      if (now >= failure.lastSaid + interval) {
        say(failure, now);
      } else {
        next = std::min(next, failure.lastSaid + interval);
      }
    }
    if (next < never) timeMinIs(next);
  }

  std::array<Failure, 8> failures_;
  bool held_ = false;
  size_t heldCount_ = 0;
  Failure firstHeld_;
};

}  // namespace

void reportException(std::string_view where) noexcept {
  ++exceptionsReported;
  const auto report = [where](const char* text) {
    ExceptionReports::instance().report(where, text);
  };
  try {
    throw;
  } catch (const std::bad_alloc& failure) {
    // The plain one's words name its type, not the want; one of the host's own says more.
    const std::string_view words = failure.what();
    report(words == std::bad_alloc().what() ? "out of memory" : failure.what());
  } catch (const std::exception& exception) {
    report(exception.what());
  } catch (...) {
    report("unknown exception");
  }
}

size_t reportedExceptions() { return exceptionsReported; }

void sayUntoldExceptions() noexcept { ExceptionReports::instance().sayUntold(); }

namespace {

/// The counts still held back are said as the process exits, after everything else it says.
const struct SayUntoldAtExit {
  SayUntoldAtExit() = default;
  SayUntoldAtExit(const SayUntoldAtExit&) = delete;
  SayUntoldAtExit& operator=(const SayUntoldAtExit&) = delete;
  ~SayUntoldAtExit() { sayUntoldExceptions(); }
} sayUntoldAtExit;

}  // namespace

void exceptionsHeldIs(bool held) noexcept { ExceptionReports::instance().heldIs(held); }

HeldExceptions heldExceptions() noexcept { return ExceptionReports::instance().held(); }

void assertionFailed(const char* text, std::source_location where) {
  std::fprintf(stderr, "%s:%u: %s: Assertion failed: %s\n", where.file_name(), where.line(),
               where.function_name(), text);
  std::abort();
}

}  // namespace Vek
