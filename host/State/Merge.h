#pragma once

// The rules of a JSON merge patch (RFC 7386), for plain values.
//
// A reader, `T read(const Value&)`, makes a value that replaces the old one. A merger,
// `void merge(const Value&, T&)`, changes a value in place, and is given nulls too.

#include <algorithm>
#include <concepts>
#include <optional>
#include <set>

#include "Vek/Collection.h"
#include "host/State/Json.h"

namespace Host {

/// One key of the object that stands for a T.
template <class T>
struct Field {
  /// A key that is merged into the T as a whole.
  Field(std::string_view key, std::function<void(const Value&, T&)> merge)
      : key(key), merge(std::move(merge)) {}

  /// A key for one member, with its reader or merger. Null restores its initial value.
  template <class Member, class Base, class Function>
  Field(std::string_view key, Member Base::* member, const Function& function)
      : Field(key, [member, function = function](const Value& value, T& target) {
          if (value.isNull()) {
            target.*member = Vek::emptyValue<Base>.*member;
          } else if constexpr (std::invocable<Function, const Value&>) {
            target.*member = function(value);
          } else {
            function(value, target.*member);
          }
        }) {}

  std::string_view key;
  std::function<void(const Value&, T&)> merge;
};

template <class T>
using Fields = std::vector<Field<T>>;

/// Merges an object, and refuses a key that is not listed. Null counts as null for every key.
template <class T>
void mergeFields(const Value& value, T& target, const Fields<T>& fields) {
  if (value.isNull()) {
    for (const Field<T>& field : fields) field.merge(value, target);
    return;
  }
  value.forEachMember([&](const Value& member) {
    const auto field = std::ranges::find(fields, member.key(), &Field<T>::key);
    if (field != fields.end()) return field->merge(member, target);
    std::string known;
    for (const Field<T>& each : fields) known.append(known.empty() ? "" : ", ").append(each.key);
    refuse(member.place(), "is not a known key (" + known + ')');
  });
}

/// The merger of an object with these fields.
template <class T>
auto object(Fields<T> fields) {
  return [fields = std::move(fields)](const Value& value, T& target) {
    mergeFields(value, target, fields);
  };
}

/// The same, for an object that may be absent.
template <class T>
auto optionalObject(Fields<T> fields) {
  return [merge = object(std::move(fields))](const Value& value, std::optional<T>& target) {
    merge(value, target ? *target : target.emplace());
  };
}

/// Merges one entry of a map, or of an Edit of one, with its reader or merger.
template <class Map, class Key, class Function>
void mergeEntry(const Value& value, Map& map, const Key& key, const Function& function) {
  if (value.isNull()) {
    map.erase(key);
  } else if constexpr (std::invocable<Function, const Value&>) {
    map[key] = function(value);
  } else {
    function(value, map[key]);
  }
}

/// The merger of a map, or of an Edit of one.
template <class Key, class Function>
auto mapOf(Key (*readKey)(const Value&), Function function) {
  return [=](const Value& value, auto& map) {
    if (value.isNull()) return map.clear();
    value.forEachMember(
        [&](const Value& member) { mergeEntry(member, map, member.key(readKey), function); });
  };
}

/// The readers of an array.
template <class T>
auto arrayOf(T (*read)(const Value&)) {
  return [read](const Value& value) {
    std::vector<T> elements;
    value.forEachElement([&](const Value& element) { elements.push_back(read(element)); });
    return elements;
  };
}

template <class T>
auto setOf(T (*read)(const Value&)) {
  return [read](const Value& value) {
    const std::vector<T> elements = arrayOf(read)(value);
    return std::set<T>(elements.begin(), elements.end());
  };
}

/// The reader of an enumeration, given its texts.
template <class T>
auto oneOf(std::string_view what, std::map<std::string, T> choices) {
  return [what, choices = std::move(choices)](const Value& value) {
    const auto choice = choices.find(value.text(what));
    if (choice == choices.end()) value.isNot(what);
    return choice->second;
  };
}

}  // namespace Host
