#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <string_view>

namespace Vek {

/// A number in decimal digits, made without memory, for words that a shortage must not stop.
class Digits {
 public:
  template <std::integral Number>
  explicit Digits(Number number) {
    end_ = std::to_chars(digits_.begin(), digits_.end(), number).ptr;
  }
  Digits(const Digits&) = delete;
  Digits& operator=(const Digits&) = delete;

  // NOLINTNEXTLINE(google-explicit-constructor): it stands where its text would
  operator std::string_view() const { return {digits_.data(), end_}; }

 private:
  std::array<char, 24> digits_{};
  const char* end_ = nullptr;
};

}  // namespace Vek
