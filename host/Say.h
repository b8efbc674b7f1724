#pragma once

#include <functional>
#include <iostream>
#include <string>

namespace Host {

/// Tells the operator of something that stands in the way, in a line without its line feed.
using Say = std::function<void(const std::string&)>;

inline void sayOnStandardError(const std::string& line) {
  std::cerr << "sflow-host: " << line << '\n';
}

}  // namespace Host
