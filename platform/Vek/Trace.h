#pragma once

#include <array>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "Vek/Types.h"

namespace Vek {

/// Where in the source a trace stands.
struct TraceSite {
  const char* file;
  int line;
  const char* function;
};

struct TraceRecord {
  std::string_view handle;
  int level;
  TraceSite site;
  std::string_view text;
  /// The object that the record is about, where the trace names one.
  std::string_view subject = unknownSubject;
  static constexpr std::string_view unknownSubject = "<unknown>";

  /// One line, without its line feed.
  std::string stringValue() const;
  /// Appends the line, which takes no memory where the string has room for it.
  void appendTo(std::string& line) const;
};

/// The words of a record as they are made: in storage of its own, so that a record's words need no
/// memory, and on the heap only for words longer than that. Short of memory, a record that long
/// keeps the words that fit.
class TraceText final : private std::streambuf {
 public:
  TraceText() = default;
  TraceText(const TraceText&) = delete;
  TraceText& operator=(const TraceText&) = delete;

  std::ostream& stream() { return stream_; }
  std::string_view view() const;

 private:
  std::streamsize xsputn(const char* text, std::streamsize size) override;
  int_type overflow(int_type c) override;

  std::array<char, 1024> own_;
  size_t used_ = 0;
  std::string more_;
  std::ostream stream_{this};
};

/// A named source of traces with levels 0 to 9, each off until traceSettingIs() switches it on.
class TraceHandle {
 public:
  explicit TraceHandle(std::string_view name);
  TraceHandle(const TraceHandle&) = delete;
  TraceHandle& operator=(const TraceHandle&) = delete;
  ~TraceHandle();

  /// Whether a record at `level` is made: the setting shows it, or a keeper keeps it.
  bool enabled(int level) const { return (levels_ >> level) & 1U; }

  /// Kept out of line and cold, so that a trace costs the code around it one test. A trace that
  /// fails costs only itself: words that cannot be made are left out, and a keeper or a sink that
  /// fails misses the record.
  template <class Format>
  [[gnu::cold, gnu::noinline]] void write(
      int level, TraceSite site, Format format,
      std::string_view subject = TraceRecord::unknownSubject) const noexcept {
    TraceText text;
    try {
      format(text.stream());
    } catch (...) {  // NOLINT(bugprone-empty-catch): the words made so far are the record's
    }
    emit({name_, level, site, text.view(), subject});
  }

 private:
  friend void traceSettingIs(std::string_view setting);
  friend void traceKeeperIs(std::string_view handle, int level,
                            std::function<void(const TraceRecord&)> keeper);
  friend void checkTracedHandlesExist();
  void emit(const TraceRecord& record) const noexcept;
  void updateLevels();

  std::string name_;
  U16 levels_ = 0;
  /// What the setting shows, of `levels_`.
  U16 shownLevels_ = 0;
};

/// Chooses the levels of every handle, present and future: "SflowSm/0-2,SflowApi/3,SflowAgent/*".
/// "*" also stands for every handle, and the empty setting switches all off. A malformed setting
/// raises RangeException and changes nothing.
void traceSettingIs(std::string_view setting);

/// Raises RangeException when the setting names a handle that does not exist, such as one of a
/// plug-in that is not loaded.
void checkTracedHandlesExist();

/// Hands the records of one handle at one level to `keeper` as well, whatever the setting, which
/// still alone decides what goes to the sink. There is one keeper; an empty one ends it.
void traceKeeperIs(std::string_view handle, int level,
                   std::function<void(const TraceRecord&)> keeper);

/// Sends records to `sink`; an empty sink restores the default, a line each on standard error.
void traceSinkIs(std::function<void(const TraceRecord&)> sink);

}  // namespace Vek

/// Traces a chain of stream insertions, which is evaluated only when the level is on.
#define VEK_TRACE(handle, level, message)                                     \
  do {                                                                        \
    if ((handle).enabled(level)) [[unlikely]] {                               \
      (handle).write(level, {__FILE_NAME__, __LINE__, __func__},              \
                     [&](std::ostream& traceText) { traceText << message; }); \
    }                                                                         \
  } while (false)

/// Traces as VEK_TRACE does, with the record's subject: a string_view that outlives the trace.
#define VEK_TRACE_ABOUT(handle, level, subject, message)                    \
  do {                                                                      \
    if ((handle).enabled(level)) [[unlikely]] {                             \
      (handle).write(                                                       \
          level, {__FILE_NAME__, __LINE__, __func__},                       \
          [&](std::ostream& traceText) { traceText << message; }, subject); \
    }                                                                       \
  } while (false)
