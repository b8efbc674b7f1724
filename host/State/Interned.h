#pragma once

#include <compare>
#include <map>
#include <utility>
#include <vector>

#include "Vek/Types.h"

namespace Host {

/// A handle to a value that is stored once, however many hold it, and goes with the last of them.
/// Handles compare in constant time, in an order that means nothing.
template <class T>
class Interned {
 public:
  Interned() = default;
  explicit Interned(T value) : entry_(&*pool().add(std::move(value))) {
    if (entry_->second.holders++ == 0) entry_->second.id = pool().newId();
  }
  Interned(const Interned& other) : entry_(other.entry_) {
    if (entry_) ++entry_->second.holders;
  }
  Interned(Interned&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
  Interned& operator=(Interned other) noexcept {
    std::swap(entry_, other.entry_);
    return *this;
  }
  /// Needs no memory: the room for the freed id was taken with the value.
  ~Interned() {
    if (!entry_ || --entry_->second.holders != 0) return;
    pool().freeIds.push_back(id());
    pool().entries.erase(pool().entries.find(entry_->first));
  }

  explicit operator bool() const { return entry_ != nullptr; }
  const T& operator*() const { return entry_->first; }
  const T* operator->() const { return &entry_->first; }

  /// A small number that no other living value of this type has; 0 for the empty handle.
  U32 id() const { return entry_ ? entry_->second.id : 0; }

  auto operator<=>(const Interned&) const = default;

 private:
  struct Use {
    U32 id = 0;
    U32 holders = 0;
  };

  struct Pool {
    /// Each id that was ever handed out has room among the free ones, so that freeing one never
    /// allocates.
    auto add(T value) {
      if (freeIds.capacity() <= entries.size()) freeIds.reserve(2 * (entries.size() + 1));
      return entries.try_emplace(std::move(value)).first;
    }

    U32 newId() {
      if (freeIds.empty()) return static_cast<U32>(entries.size());
      const U32 id = freeIds.back();
      freeIds.pop_back();
      return id;
    }

    std::map<T, Use> entries;
    std::vector<U32> freeIds;
  };

  /// It is never destroyed, because a static object may hold handles.
  static Pool& pool() {
    static auto* const instance = new Pool;
    return *instance;
  }

  std::pair<const T, Use>* entry_ = nullptr;
};

}  // namespace Host
