#pragma once

#include "Vek/HashMap.h"

namespace Host {

enum class Use : U8 { add, drop };

constexpr Use opposite(Use use) { return use == Use::add ? Use::drop : Use::add; }

/// Counts the users of the entries of a table, so that an entry comes with its first and goes with
/// its last.
template <class Key = U32>
class UseCount {
 public:
  /// Returns whether the entry is to come or go. What fails changes nothing.
  bool count(Use use, const Key& key) {
    U32& users = users_[key];
    if (use == Use::add) return ++users == 1;
    return --users == 0 && users_.erase(key);
  }

 private:
  Vek::HashMap<Key, U32> users_;
};

}  // namespace Host
