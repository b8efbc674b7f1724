#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Testing {

/// Switches traces on and collects their texts while it lives.
class TraceCapture {
 public:
  /// `setting` is such as "SflowSm/0-2".
  explicit TraceCapture(std::string_view setting);
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  ~TraceCapture();

  /// The texts traced since the last call.
  std::vector<std::string> take() { return std::exchange(texts_, {}); }

 private:
  std::vector<std::string> texts_;
};

}  // namespace Testing
