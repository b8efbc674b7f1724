#pragma once

#include "Vek/HashMap.h"

namespace Host {

enum class Use : U8 { add, drop };

/// Counts the users of the entries of a table, so that an entry comes with its first and goes with
/// its last.
template <class Key = U32>
class UseCount {
 public:
  /// Returns whether the entry is to come or go.
  bool count(Use use, const Key& key) {
    U32& users = users_[key];
    if (use == Use::add) return ++users == 1;
    return --users == 0 && users_.erase(key);
  }

 private:
  Vek::HashMap<Key, U32> users_;
};

}  // namespace Host
