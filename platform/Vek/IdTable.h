#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "Vek/Prefetch.h"
#include "Vek/Types.h"

namespace Vek {

/// Values by id, for ids that their writer keeps small by using freed ones again. An id is an
/// index, so a look-up never probes. The values lie in pages, so that a table which holds only a
/// few of the writer's ids stays small.
template <class Value>
class IdTable {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const Value* find(U32 id) const {
    const Slot* found = slot(id);
    return found && *found ? &**found : nullptr;
  }

  /// Announces a find(), so that the cache misses of several look-ups overlap.
  void prefetch(U32 id) const {
    if (const Slot* found = slot(id)) Vek::prefetch(found, sizeof(Slot));
  }

  /// The id's value, which is made when it is missing.
  Value& operator[](U32 id) {
    const size_t page = id / pageSize;
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (!pages_[page]) pages_[page] = std::make_unique<Page>();
    Slot& found = *slot(id);
    if (!found) {
      found.emplace();
      ++size_;
    }
    return *found;
  }

  void erase(U32 id) {
    if (!find(id)) return;
    slot(id)->reset();
    if (--size_ == 0) *this = IdTable();
  }

 private:
  static constexpr size_t pageSize = 128;
  using Slot = std::optional<Value>;
  using Page = std::array<Slot, pageSize>;

  Slot* slot(U32 id) const {
    const size_t page = id / pageSize;
    return page < pages_.size() && pages_[page] ? &(*pages_[page])[id % pageSize] : nullptr;
  }

  std::vector<std::unique_ptr<Page>> pages_;
  size_t size_ = 0;
};

}  // namespace Vek
