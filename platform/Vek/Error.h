#pragma once

// There are three kinds of failure. Bad input is a result or a RangeException; an operating-system
// error is an ErrnoException that somebody traces and recovers from; a broken invariant is fatal.

#include <array>
#include <cerrno>
#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Vek {

/// A value that its type does not allow.
class RangeException : public std::range_error {
 public:
  using range_error::range_error;
};

/// A get-or-create that found an element made from other inputs.
class NameInUseException : public std::logic_error {
 public:
  using logic_error::logic_error;
};

/// A failed system call. One that is raised outside an Expect guard is traced ("Vek", level 0).
/// Its what() is the text and the system's words for the error, such as "epoll_create1: Too many
/// open files", so that whoever reports it says what failed and why. Its making takes no memory,
/// for the error is often the want of it: it keeps its words in storage of its own, and words
/// longer than that holds are known by their beginning.
class ErrnoException : public std::exception {
 public:
  static constexpr int id = 29;

  /// `text` says what failed: the call, or the reason in the operator's words.
  ErrnoException(int error, std::string_view text) noexcept;
  int error() const { return error_; }
  /// What failed, without the system's words.
  const char* text() const { return text_.data(); }
  const char* what() const noexcept override { return what_.data(); }

 private:
  int error_;
  std::array<char, 256> text_;
  std::array<char, 320> what_;
};

/// Whether a call failed for want of descriptors or memory, which the process may wait out, rather
/// than for anything about what it was asked to do.
inline bool lacksResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

[[noreturn]] void throwRangeException(const std::string& text);
[[noreturn]] void throwNameInUseException(const std::string& text);

/// While it lives, announces that the caller expects and handles exceptions of the given id.
class Expect {
 public:
  explicit Expect(int exceptionId);
  Expect(const Expect&) = delete;
  Expect& operator=(const Expect&) = delete;
  ~Expect();

  static bool expected(int exceptionId);

 private:
  int exceptionId_;
  const Expect* outer_;
};

/// Writes the exception being handled to standard error, where it was handled and its words. The
/// same failure in the same place is written when it first comes, then at most once a second with
/// how many times it came. Call it from a catch block only.
void reportException(std::string_view where) noexcept;

/// How many exceptions have been reported, and so survived, since the process started.
size_t reportedExceptions();

/// Says at once the counts of failures that reportException() holds back until their second is
/// over, without memory: for the exit, and before a line that refers to what was said above.
void sayUntoldExceptions() noexcept;

/// The failures of handlers that were held: how many, and where the first was and its words, which
/// last until the failures are held anew or let go.
struct HeldExceptions {
  size_t count = 0;
  const char* where = "";
  const char* text = "";
};

/// While held, the failures of handlers are counted and the first of them is kept, but none is
/// said: whoever holds them says what they mean in one line of its own. Holding them anew, or
/// letting them go, forgets what was held.
void exceptionsHeldIs(bool held) noexcept;
HeldExceptions heldExceptions() noexcept;

[[noreturn]] void assertionFailed(const char* text,
                                  std::source_location where = std::source_location::current());

}  // namespace Vek

/// Ends the process with `text` unless the condition holds, in every kind of build.
#define VEK_ASSERT_TEXT(condition, text) ((condition) ? void() : ::Vek::assertionFailed(text))

/// The same, with the condition as its text.
#define VEK_ASSERT(condition) VEK_ASSERT_TEXT(condition, #condition)
