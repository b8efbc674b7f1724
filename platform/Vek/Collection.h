#pragma once

#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <type_traits>

#include "Vek/HashMap.h"
#include "Vek/NodePool.h"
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
/// finds them in constant time. Of other keys, such as a VRF's name, the last is found at once. The
/// entries lie in a pool of their own, so that a walk over thousands of them that were added in key
/// order reads memory in a row, as the caches' prefetchers expect.
template <class K, class V>
class Collection {
 public:
  using Key = K;
  using Value = V;
  using Items = std::map<Key, Value, std::less<Key>, PoolAllocator<std::pair<const Key, Value>>>;

  /// A walk over the keys that survives any change: each step goes to the key after the last.
  class KeyWalk {
   public:
    explicit KeyWalk(const Collection& collection) : collection_(&collection) {
      moveTo(collection.items_.begin());
    }

    KeyWalk begin() const { return *this; }
    std::default_sentinel_t end() const { return {}; }
    const Key& operator*() const { return *key_; }
    void operator++() {
      const bool itemIsThere = removals_ == collection_->removals_;
      moveTo(itemIsThere ? std::next(item_) : collection_->items_.upper_bound(*key_));
    }
    bool operator==(std::default_sentinel_t) const { return !key_; }

   private:
    void moveTo(typename Items::const_iterator item) {
      item_ = item;
      key_ = collection_->keyAt(item);
      removals_ = collection_->removals_;
    }

    const Collection* collection_;
    typename Items::const_iterator item_;
    std::optional<Key> key_;
    U64 removals_ = 0;
  };

  Collection() = default;
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool contains(const Key& key) const { return find(key) != nullptr; }

  const Value* find(const Key& key) const {
    const auto item = locate(key);
    return item == items_.end() ? nullptr : &item->second;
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
    const auto item = locate(key);
    if (item == items_.end()) {
      // Keys mostly come in their order.
      [[maybe_unused]] const auto added = items_.try_emplace(items_.end(), key, value);
      if constexpr (hashed) {
        // An entry that the index cannot hold would be listed, but never found or removed.
        try {
          index_[key] = added;
        } catch (...) {
          items_.erase(added);
          throw;
        }
      }
      return true;
    }
    if (sameValue(item->second, value)) return false;
    item->second = value;
    return true;
  }

  /// Removes the key's entry and returns its value, which thus outlives the removal.
  std::optional<Value> take(const Key& key) {
    const auto item = locate(key);
    if (item == items_.end()) return std::nullopt;
    if constexpr (hashed) {
      index_.erase(key);
    } else {
      index_.reset();
    }
    ++removals_;
    return std::move(items_.extract(item).mapped());
  }

 private:
  static constexpr bool hashed = std::is_trivially_copyable_v<Key> && sizeof(Key) <= sizeof(U64) &&
                                 std::is_default_constructible_v<std::hash<Key>>;

  using Item = typename Items::iterator;

  Item locate(const Key& key) const {
    if constexpr (hashed) {
      const Item* item = index_.find(key);
      return item ? *item : items_.end();
    } else {
      if (index_ && (*index_)->first == key) return *index_;
      const Item item = items_.find(key);
      if (item != items_.end()) index_ = item;
      return item;
    }
  }

  std::optional<Key> keyAt(typename Items::const_iterator item) const {
    return item == items_.end() ? std::nullopt : std::optional(item->first);
  }

  NodePool pool_;
  mutable Items items_{PoolAllocator<std::pair<const Key, Value>>(pool_)};
  /// Every item, or else the last one that was found.
  mutable std::conditional_t<hashed, HashMap<Key, Item>, std::optional<Item>> index_;
  U64 removals_ = 0;
};

}  // namespace Vek
