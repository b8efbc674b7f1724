#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Testing {

/// Switches traces on and collects their texts while it lives.
class TraceCapture {
 public:
  using Levelled = std::pair<int, std::string>;

  /// `setting` is such as "SflowSm/0-2".
  explicit TraceCapture(std::string_view setting);
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  ~TraceCapture();

  /// The texts traced since the last call.
  std::vector<std::string> take();
  /// The same, each with its level.
  std::vector<Levelled> takeLevelled() { return std::exchange(records_, {}); }

 private:
  std::vector<Levelled> records_;
};

}  // namespace Testing
