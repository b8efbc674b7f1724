#include "Vek/Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <new>
#include <set>
#include <vector>

#include "Vek/Digits.h"
#include "Vek/Error.h"

namespace Vek {
namespace {

constexpr U16 allLevels = 0x3ff;

struct Rule {
  std::string handle;
  U16 levels;
};

struct Registry {
  /// Room for the handles of the platform, the host and a plug-in: a plug-in's handles are static
  /// objects, made as it loads, where an exception could only end the process.
  Registry() { handles.reserve(64); }

  std::vector<TraceHandle*> handles;
  std::vector<Rule> rules;
  std::function<void(const TraceRecord&)> sink;
  std::string keptHandle;
  U16 keptLevels = 0;
  std::function<void(const TraceRecord&)> keeper;

  U16 levelsOf(std::string_view handle) const {
    U16 levels = 0;
    for (const Rule& rule : rules) {
      if (rule.handle == "*" || rule.handle == handle) levels |= rule.levels;
    }
    return levels;
  }
};

Registry& registry() {
  static Registry instance;
  return instance;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The levels that "*", "3" or "0-2" names; none for any other text.
U16 parseLevels(std::string_view text) {
  if (text == "*") return allLevels;
  const bool wellFormed = text.size() == 1 || (text.size() == 3 && text[1] == '-');
  if (!wellFormed || !isDigit(text.front()) || !isDigit(text.back())) return 0;
  U16 levels = 0;
  for (int level = text.front() - '0'; level <= text.back() - '0'; ++level) {
    levels |= static_cast<U16>(1U << level);
  }
  return levels;
}

Rule parseRule(std::string_view text) {
  if (text == "*") return {"*", allLevels};
  const size_t slash = text.find('/');
  const U16 levels = slash == 0 || slash == text.npos ? 0 : parseLevels(text.substr(slash + 1));
  if (levels == 0) {
    throwRangeException("'" + std::string(text) +
                        "' is not HANDLE/LEVELS (a level from 0 to 9, a range such as 0-2, or *)");
  }
  return {std::string(text.substr(0, slash)), levels};
}

/// Writes the record's line to standard error in one piece, as stringValue() would make it, without
/// memory: a line longer than the room for it is known by its beginning.
void writeLine(const TraceRecord& record) {
  std::array<char, 2048> line;
  const int head = std::snprintf(
      line.data(), line.size(), "%.*s/%d %s:%d %s: ", static_cast<int>(record.handle.size()),
      record.handle.data(), record.level, record.site.file, record.site.line, record.site.function);
  size_t used = std::min(static_cast<size_t>(std::max(head, 0)), line.size() - 1);
  used += record.text.copy(line.data() + used, line.size() - 1 - used);
  std::replace(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(used), '\n', ' ');
  line[used++] = '\n';
  std::fwrite(line.data(), 1, used, stderr);
}

}  // namespace

std::string TraceRecord::stringValue() const {
  std::string line;
  appendTo(line);
  return line;
}

void TraceRecord::appendTo(std::string& line) const {
  const size_t start = line.size();
  line.append(handle).append("/").append(Digits(level)).append(" ").append(site.file);
  line.append(":").append(Digits(site.line)).append(" ").append(site.function).append(": ");
  line.append(text);
  std::replace(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), '\n', ' ');
}

std::string_view TraceText::view() const {
  return more_.empty() ? std::string_view(own_.data(), used_) : std::string_view(more_);
}

std::streamsize TraceText::xsputn(const char* text, std::streamsize size) {
  const std::string_view words(text, static_cast<size_t>(size));
  if (more_.empty() && words.size() <= own_.size() - used_) {
    used_ += words.copy(own_.data() + used_, words.size());
    return size;
  }
  try {
    if (more_.empty()) {
      // Whole or not at all, so that a failure leaves the words in their own storage.
      more_.reserve(used_ + words.size());
      more_.assign(own_.data(), used_);
    }
    more_.append(words);
    return size;
  } catch (const std::bad_alloc&) {
    // The stream stops at the first words that it could not take.
    if (!more_.empty()) return 0;
    const size_t fits = words.copy(own_.data() + used_, own_.size() - used_);
    used_ += fits;
    return static_cast<std::streamsize>(fits);
  }
}

TraceText::int_type TraceText::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char character = traits_type::to_char_type(c);
  return xsputn(&character, 1) == 1 ? c : traits_type::eof();
}

TraceHandle::TraceHandle(std::string_view name) : name_(name) {
  updateLevels();
  registry().handles.push_back(this);
}

TraceHandle::~TraceHandle() { std::erase(registry().handles, this); }

void TraceHandle::updateLevels() {
  const Registry& all = registry();
  shownLevels_ = all.levelsOf(name_);
  levels_ = shownLevels_ | (all.keeper && all.keptHandle == name_ ? all.keptLevels : 0);
}

void TraceHandle::emit(const TraceRecord& record) const noexcept {
  // A trace may stand between a failed system call and the code that reads its errno.
  const int error = errno;
  const Registry& all = registry();
  const U16 level = static_cast<U16>(1U << record.level);
  try {
    if (all.keeper && (all.keptLevels & level) != 0 && all.keptHandle == name_) all.keeper(record);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the keeper misses this record
  }
  try {
    if ((shownLevels_ & level) == 0) {
      // Only kept.
    } else if (all.sink) {
      all.sink(record);
    } else {
      writeLine(record);
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): the sink misses this record
  }
  errno = error;
}

void traceSettingIs(std::string_view setting) {
  std::vector<Rule> rules;
  for (size_t start = 0; !setting.empty() && start <= setting.size();) {
    const size_t end = std::min(setting.find(',', start), setting.size());
    rules.push_back(parseRule(setting.substr(start, end - start)));
    start = end + 1;
  }
  registry().rules = std::move(rules);
  for (TraceHandle* handle : registry().handles) handle->updateLevels();
}

void traceKeeperIs(std::string_view handle, int level,
                   std::function<void(const TraceRecord&)> keeper) {
  Registry& all = registry();
  all.keptHandle = handle;
  all.keptLevels = static_cast<U16>(1U << level);
  all.keeper = std::move(keeper);
  for (TraceHandle* each : all.handles) each->updateLevels();
}

void checkTracedHandlesExist() {
  std::set<std::string_view> names;
  for (const TraceHandle* handle : registry().handles) names.insert(handle->name_);
  for (const Rule& rule : registry().rules) {
    if (rule.handle == "*" || names.contains(rule.handle)) continue;
    std::string known;
    for (const std::string_view name : names) known.append(known.empty() ? "" : ", ").append(name);
    throwRangeException("'" + rule.handle + "' is not a trace handle (" + known + ")");
  }
}

void traceSinkIs(std::function<void(const TraceRecord&)> sink) {
  registry().sink = std::move(sink);
}

}  // namespace Vek
