#pragma once

#include <set>
#include <utility>

#include "Vek/Collection.h"

namespace Host {

/// The key's value in a map, or null.
template <class Map>
const typename Map::mapped_type* lookUp(const Map& map, const typename Map::key_type& key) {
  const auto entry = map.find(key);
  return entry == map.end() ? nullptr : &entry->second;
}

/// What is missing counts as the empty value.
template <class T>
const T& orEmpty(const T* value) {
  return value ? *value : Vek::emptyValue<T>;
}

/// Changes to a map that have not been made yet. It costs only what it touches.
template <class Map>
class Edit {
 public:
  using Key = typename Map::key_type;
  using Value = typename Map::mapped_type;

  explicit Edit(const Map& base) : base_(&base) {}

  const Map& base() const { return *base_; }
  const Value* before(const Key& key) const { return lookUp(*base_, key); }
  const Value* after(const Key& key) const {
    if (const Value* value = lookUp(written_, key)) return value;
    return cleared_ || erased_.contains(key) ? nullptr : before(key);
  }

  /// The key's new value, which starts as its present one.
  Value& operator[](const Key& key) {
    const Value* present = after(key);
    erased_.erase(key);
    return (present ? written_.try_emplace(key, *present) : written_.try_emplace(key))
        .first->second;
  }

  void erase(const Key& key) {
    written_.erase(key);
    if (!cleared_ && before(key)) erased_.insert(key);
  }

  void clear() {
    written_.clear();
    erased_.clear();
    cleared_ = true;
  }

  /// Calls `visit(key, before, after)` for each entry that differs, removals first. A value that
  /// is missing is null.
  void forEach(auto visit) const {
    const Value* const none = nullptr;
    for (const Key& key : erased_) visit(key, before(key), none);
    if (cleared_) {
      for (const auto& [key, value] : *base_) {
        if (!written_.contains(key)) visit(key, &value, none);
      }
    }
    for (const auto& [key, value] : written_) {
      const Value* old = before(key);
      if (!old || *old != value) visit(key, old, &value);
    }
  }

  /// Gives `base`, which is the map that the changes are meant for, the room that committing them
  /// takes, so that committing cannot fail.
  void makeRoomIn(Map& base) const {
    if constexpr (requires { base.reserve(0); }) {
      if (cleared_ || base.empty()) return;
      size_t added = 0;
      for (const auto& entry : written_) added += base.contains(entry.first) ? 0 : 1;
      base.reserve(base.size() + added);
    }
  }

  /// Makes the changes in `base`, which is the map that they were meant for. It allocates nothing
  /// that makeRoomIn() did not.
  void commit(Map& base) && {
    if (cleared_ || base.empty()) {
      base = std::move(written_);
      return;
    }
    for (const Key& key : erased_) base.erase(key);
    while (!written_.empty()) {
      auto result = base.insert(written_.extract(written_.begin()));
      if (!result.inserted) result.position->second = std::move(result.node.mapped());
    }
  }

 private:
  const Map* base_;
  Map written_;
  std::set<Key> erased_;
  bool cleared_ = false;
};

}  // namespace Host
