#pragma once

// Reading JSON so that every refusal names its place and what was expected there.

#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Vek/Types.h"
#include "host/Refusal.h"

namespace Host {

/// Any text, made short, valid and free of line breaks, so that it can stand in a message.
std::string printable(std::string_view text);

/// The place that these keys lead to, such as /interfaces/Ethernet1/2/vlans.
std::string pointer(std::initializer_list<std::string_view> keys);

/// Throws the Refusal "PLACE: PROBLEM".
[[noreturn]] void refuse(const std::string& place, const std::string& problem);

/// A JSON value and its place in its document. `what` says, with its article, what is expected; a
/// value of another kind is refused.
class Value {
 public:
  /// The value that `path` leads to from `parent`, or else from the top of the document.
  Value(const nlohmann::json& json, std::span<const std::string> path,
        const Value* parent = nullptr)
      : json_(json), path_(path), parent_(parent) {}

  bool isNull() const;
  bool isArray() const;

  bool boolean() const;
  /// A refusal adds the range to `what`.
  U64 integer(std::string_view what, U64 least, U64 most) const;
  const std::string& text(std::string_view what) const;

  /// What `parse`, which returns an optional, makes of the text.
  auto parsed(std::string_view what, auto parse) const {
    auto result = parse(text(what));
    if (!result) isNot(what);
    return *std::move(result);
  }

  void forEachElement(const std::function<void(const Value&)>& visit) const;
  void forEachMember(const std::function<void(const Value&)>& visit) const;

  /// Of a member: its key, and what `read` makes of the key as a text at the same place.
  const std::string& key() const { return path_.back(); }
  template <class T>
  T key(T (*read)(const Value&)) const {
    T result;
    visitKey([&](const Value& text) { result = read(text); });
    return result;
  }

  std::string place() const;
  [[noreturn]] void isNot(std::string_view what) const;

 private:
  void visitKey(const std::function<void(const Value&)>& visit) const;

  const nlohmann::json& json_;
  std::span<const std::string> path_;
  const Value* parent_;
};

/// Offered each member of an object, with the path to it, as soon as it has been parsed. One that
/// it takes, by returning true, is left out of the document.
using MemberTaker = std::function<bool(std::span<const std::string> path, const Value& member)>;

/// The input is no JSON document.
class NotJson : public Refusal {
 public:
  using Refusal::Refusal;
};

/// Memory ran out while the input was parsed or read.
class OutOfMemoryWhileParsing : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "out of memory while parsing"; }
};

/// Parses the whole input and hands the document to `read`. Throws Refusal, and
/// OutOfMemoryWhileParsing.
void parseJson(std::istream& input, const MemberTaker& take,
               const std::function<void(const Value&)>& read);

}  // namespace Host
