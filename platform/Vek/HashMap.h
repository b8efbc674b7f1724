#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "Vek/HugePages.h"
#include "Vek/Prefetch.h"
#include "Vek/Types.h"

namespace Vek {

/// An unordered map for look-ups on the frame path: one array, probed linearly, so that a look-up
/// usually touches one cache line. A map that never held an entry owns no memory; one that was
/// emptied keeps its slots, so that filling it again, as a table of ports is after each disabling,
/// neither grows it step by step nor hands large arrays back to the heap. Any change may move the
/// values.
template <class Key, class Value>
class HashMap {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const Value* find(const Key& key) const {
    if (empty()) return nullptr;
    const Slot& slot = slots_[position(key)];
    return slot.used ? &slot.value : nullptr;
  }
  Value* find(const Key& key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

  /// Announces a find(), so that the cache misses of several look-ups overlap.
  void prefetch(const Key& key) const {
    constexpr size_t usualProbes = 3;
    if (empty()) return;
    const size_t first = home(key);
    Vek::prefetch(&slots_[first], std::min(usualProbes, slots_.size() - first) * sizeof(Slot));
  }

  /// The key's value, which is made when it is missing.
  Value& operator[](const Key& key) {
    if (size_ >= capacity()) grow();
    Slot& slot = slots_[position(key)];
    if (!slot.used) {
      slot.key = key;
      slot.used = true;
      ++size_;
    }
    return slot.value;
  }

  bool erase(const Key& key) {
    if (empty()) return false;
    size_t hole = position(key);
    if (!slots_[hole].used) return false;
    // Close the hole with each later entry whose probe passed over it; no tombstones are left.
    for (size_t i = wrap(hole + 1); slots_[i].used; i = wrap(i + 1)) {
      if (wrap(i - home(slots_[i].key)) >= wrap(i - hole)) {
        slots_[hole] = std::move(slots_[i]);
        hole = i;
      }
    }
    slots_[hole] = Slot{};
    --size_;
    return true;
  }

 private:
  struct Slot {
    Key key{};
    bool used = false;
    Value value{};
  };

  /// A small map can afford to be so empty that a look-up seldom probes, or mispredicts, at all.
  size_t capacity() const {
    constexpr size_t fewSlots = 1024;
    return slots_.size() < fewSlots ? slots_.size() / 8 : slots_.size() / 4 * 3;
  }

  size_t wrap(size_t index) const { return index & mask_; }

  /// In a map of thousands of keys, which outgrows the caches, keys that have a rank(), as ports
  /// do, lie by fours of consecutive ranks in neighbouring slots, so that a walk over the ports in
  /// their order reads a fourth as many of the map's cache lines. The fours are scattered like any
  /// other key. A smaller map is read from the cache, where the rank would only add to a look-up.
  size_t home(const Key& key) const {
    if constexpr (requires { key.rank(); }) {
      constexpr size_t manySlots = 4096;
      if (slots_.size() >= manySlots) {
        constexpr U64 neighbours = 4;
        const U64 rank = key.rank();
        return wrap(scattered(rank / neighbours) * neighbours + rank % neighbours);
      }
    }
    return wrap(scattered(std::hash<Key>{}(key)));
  }

  static U64 scattered(U64 hash) {
    constexpr U64 goldenRatio = 0x9e3779b97f4a7c15;
    const U64 product = hash * goldenRatio;
    return (product ^ product >> 32) * goldenRatio >> 32;
  }

  /// The slot that holds the key, or else the free one where it belongs.
  size_t position(const Key& key) const {
    size_t i = home(key);
    while (slots_[i].used && !(slots_[i].key == key)) i = wrap(i + 1);
    return i;
  }

  void grow() {
    constexpr size_t leastSlots = 8;
    auto old = std::exchange(slots_, std::vector<Slot>(std::max(leastSlots, slots_.size() * 2)));
    mask_ = slots_.size() - 1;
    preferHugePages(slots_.data(), slots_.size() * sizeof(Slot));
    for (Slot& slot : old) {
      if (slot.used) slots_[position(slot.key)] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace Vek
