#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace Host {

/// Input that was turned down, and changed nothing. Its text is one line of valid UTF-8.
class Refusal : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

/// A state that is sound, but names a device that cannot be opened.
class DeviceRefusal : public Refusal {
 public:
  using Refusal::Refusal;
};

/// A line that is made without memory, for the want of it is often what the line is about: its
/// parts are joined in room of its own, and what would not fit is cut off.
class FixedLine {
 public:
  FixedLine(std::initializer_list<std::string_view> parts) noexcept {
    size_t length = 0;
    for (const std::string_view part : parts) {
      const size_t copied = std::min(part.size(), text_.size() - 1 - length);
      std::memcpy(text_.data() + length, part.data(), copied);
      length += copied;
    }
  }

  const char* c_str() const noexcept { return text_.data(); }

 private:
  std::array<char, 320> text_{};
};

/// The agent's tables and the state disagree, and the host must stop. What it says is the line
/// that tells the operator so, which the host says last.
class Unrecoverable : public std::exception {
 public:
  explicit Unrecoverable(std::initializer_list<std::string_view> parts) noexcept : line_(parts) {}
  const char* what() const noexcept override { return line_.c_str(); }

 private:
  FixedLine line_;
};

}  // namespace Host
