#pragma once

#include <map>

#include "host/State/Edit.h"

namespace Host {

/// Calls `add` for each element that has come, and then `remove` for each that has gone.
template <class T>
void writeDifference(const std::set<T>& before, const std::set<T>& after, auto add, auto remove) {
  for (const T& element : after) {
    if (!before.contains(element)) add(element);
  }
  for (const T& element : before) {
    if (!after.contains(element)) remove(element);
  }
}

/// Calls `write(key, value)` for each entry that is new or differs, and then `remove(key)` for each
/// that has gone.
template <class K, class V>
void writeDifference(const std::map<K, V>& before, const std::map<K, V>& after, auto write,
                     auto remove) {
  for (const auto& [key, value] : after) {
    const V* old = lookUp(before, key);
    if (!old || *old != value) write(key, value);
  }
  for (const auto& [key, value] : before) {
    if (!after.contains(key)) remove(key);
  }
}

}  // namespace Host
