#pragma once

#include <optional>
#include <vector>

#include "Vek/Memory.h"
#include "Vek/Types.h"

namespace Vek {

/// Values by id, for ids that their writer keeps small by using freed ones again. An id is an
/// index, so a look-up never probes. Any change may move the values.
template <class Value>
class IdTable {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const Value* find(U32 id) const {
    return id < slots_.size() && slots_[id] ? &*slots_[id] : nullptr;
  }

  /// Announces a find(), so that the cache misses of several look-ups overlap.
  void prefetch(U32 id) const {
    if (id < slots_.size()) Vek::prefetch(&slots_[id], sizeof(Slot));
  }

  /// The id's value, which is made when it is missing.
  Value& operator[](U32 id) {
    if (id >= slots_.size()) slots_.resize(size_t{id} + 1);
    if (!slots_[id]) {
      slots_[id].emplace();
      ++size_;
    }
    return *slots_[id];
  }

  void erase(U32 id) {
    if (!find(id)) return;
    slots_[id].reset();
    if (--size_ == 0) *this = IdTable();
  }

 private:
  using Slot = std::optional<Value>;

  std::vector<Slot, TableAllocator<Slot>> slots_;
  size_t size_ = 0;
};

}  // namespace Vek
