#pragma once

// What the value types share: stringValue() gives them operator<<, and hash() gives them std::hash.
// Their parse() gives no value for a bad text, where their constructor raises RangeException.

#include <charconv>
#include <concepts>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Vek/Error.h"
#include "Vek/Types.h"

namespace Pexon {

template <class T>
  requires requires(const T& value) { value.stringValue(); }
std::ostream& operator<<(std::ostream& out, const T& value) {
  return out << value.stringValue();
}

/// A plain decimal number of at most `limit`: no sign, no blank, no leading zero.
inline std::optional<U32> parseNumber(std::string_view text, U32 limit) {
  U32 value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool whole = error == std::errc() && end == text.data() + text.size();
  if (!whole || value > limit || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  return value;
}

/// The value that a parse gave; raises RangeException when it gave none.
template <class T>
T parsedOrThrow(const std::optional<T>& value, std::string_view text, const char* expected) {
  if (!value) Vek::throwRangeException("'" + std::string(text) + "' is not " + expected);
  return *value;
}

/// A name of at most `Limits::maxBytes` bytes. Making a longer one raises RangeException.
template <class Limits>
class BoundedName {
 public:
  static constexpr size_t maxBytes = Limits::maxBytes;

  BoundedName() = default;
  BoundedName(const char* text) : BoundedName(std::string(text)) {}
  BoundedName(std::string text) : text_(std::move(text)) {
    if (text_.size() > maxBytes) Vek::throwRangeException(Limits::tooLong);
  }

  const std::string& stringValue() const { return text_; }
  bool empty() const { return text_.empty(); }
  size_t hash() const { return std::hash<std::string>{}(text_); }
  auto operator<=>(const BoundedName&) const = default;

 private:
  std::string text_;
};

/// The value types whose hash() serves as their std::hash.
template <class T>
concept HashedValue = requires(const T& value) {
  { value.hash() } -> std::same_as<size_t>;
};

}  // namespace Pexon

template <Pexon::HashedValue T>
struct std::hash<T> {
  size_t operator()(const T& value) const { return value.hash(); }
};
