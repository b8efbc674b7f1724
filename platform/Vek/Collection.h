#pragma once

#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <type_traits>
#include <variant>

#include "Vek/HashMap.h"
#include "Vek/Ptr.h"

namespace Vek {

/// Whether writing `b` over `a` would change nothing. One NaN is as good as another.
template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a) && std::isnan(b)) return true;
  }
  return a == b;
}

/// What a look-up yields for a key that is not there.
template <class T>
inline const T emptyValue{};

/// A map in key order. Small keys, such as interface ids, are also hashed, so that the frame path
/// finds them in constant time.
template <class K, class V>
class Collection {
 public:
  using Key = K;
  using Value = V;
  using Items = std::map<Key, Value>;

  /// A walk over the keys that survives any change: each step goes to the key after the last.
  class KeyWalk {
   public:
    explicit KeyWalk(const Collection& collection)
        : collection_(&collection), key_(collection.keyAt(collection.items_.begin())) {}

    KeyWalk begin() const { return *this; }
    std::default_sentinel_t end() const { return {}; }
    const Key& operator*() const { return *key_; }
    void operator++() { key_ = collection_->keyAfter(*key_); }
    bool operator==(std::default_sentinel_t) const { return !key_; }

   private:
    const Collection* collection_;
    std::optional<Key> key_;
  };

  Collection() = default;
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool contains(const Key& key) const { return find(key) != nullptr; }

  const Value* find(const Key& key) const {
    if constexpr (hashed) {
      const Value* const* value = index_.find(key);
      return value ? *value : nullptr;
    } else {
      const auto item = items_.find(key);
      return item == items_.end() ? nullptr : &item->second;
    }
  }

  /// The key's value, or the empty value (false, zero, no handle) when it has none.
  const Value& operator[](const Key& key) const {
    const Value* value = find(key);
    return value ? *value : emptyValue<Value>;
  }

  /// The walk to use whenever its body may, however indirectly, change the collection.
  KeyWalk keys() const { return KeyWalk(*this); }

  /// The entries themselves, for a walk that only reads. It copies nothing.
  const Items& items() const { return items_; }

  /// The first key that is not before `key`.
  std::optional<Key> keyFrom(const Key& key) const { return keyAt(items_.lower_bound(key)); }
  std::optional<Key> keyAfter(const Key& key) const { return keyAt(items_.upper_bound(key)); }

  /// Returns whether that changed anything. A collection never holds an empty handle: setting one
  /// removes the entry.
  bool set(const Key& key, const Value& value) {
    if constexpr (requires { value.get(); }) {
      if (!value) return take(key).has_value();
    }
    const auto [item, added] = items_.try_emplace(key, value);
    if (added) {
      if constexpr (hashed) index_[key] = &item->second;
      return true;
    }
    if (sameValue(item->second, value)) return false;
    item->second = value;
    return true;
  }

  /// Removes the key's entry and returns its value, which thus outlives the removal.
  std::optional<Value> take(const Key& key) {
    auto node = items_.extract(key);
    if (!node) return std::nullopt;
    if constexpr (hashed) index_.erase(key);
    return std::move(node.mapped());
  }

 private:
  static constexpr bool hashed = std::is_trivially_copyable_v<Key> && sizeof(Key) <= sizeof(U64) &&
                                 std::is_default_constructible_v<std::hash<Key>>;

  std::optional<Key> keyAt(typename Items::const_iterator item) const {
    return item == items_.end() ? std::nullopt : std::optional(item->first);
  }

  Items items_;
  [[no_unique_address]] std::conditional_t<hashed, HashMap<Key, const Value*>, std::monostate>
      index_;
};

}  // namespace Vek
