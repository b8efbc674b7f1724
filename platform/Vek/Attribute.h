#pragma once

// Attributes and collections, a line each, for the public part of a class:
//
//   class Config : public Vek::Entity {
//    public:
//     struct NotifieeConst : Vek::Notifiee {
//       virtual void onSampleRate() {}
//       virtual void onDisabledIntf(Pexon::IntfId) {}
//     };
//     Vek::Observers<NotifieeConst> observers{*this};
//
//     VEK_ATTRIBUTE(U32, sampleRate, onSampleRate)
//     VEK_COLLECTION(Pexon::IntfId, bool, disabledIntf, onDisabledIntf)
//   };
//
// A value is stored first and observers are told after, and only of a real change. Every change
// of a collection is told key by key.

#include "Vek/Collection.h"
#include "Vek/Entity.h"
#include "Vek/IdTable.h"
#include "Vek/Notifiee.h"

namespace Vek {

template <class T>
T copyOf(const T& value) {
  return value;
}

}  // namespace Vek

// clang-format off

/// name() and nameIs(value), for a value that nobody watches. An initial value may follow.
#define VEK_FIELD(Type, name, ...)                                      \
 private:                                                               \
  Type name##_{__VA_ARGS__};                                            \
 public:                                                                \
  const Type& name() const { return name##_; }                          \
  void name##Is(const Type& value) { name##_ = value; }

/// The same, with a notification.
#define VEK_ATTRIBUTE(Type, name, handler, ...)                         \
 private:                                                               \
  Type name##_{__VA_ARGS__};                                            \
 public:                                                                \
  const Type& name() const { return name##_; }                          \
  void name##Is(const Type& value) {                                    \
    if (::Vek::sameValue(name##_, value)) return;                       \
    name##_ = value;                                                    \
    observers.notify({#name}, &NotifieeConst::handler);                 \
  }

/// name(), name(key), nameIs(key, value), nameDel(key), which returns what it removed, and
/// nameDelAll(), for a collection that nobody watches.
#define VEK_TABLE(Key, Value, name) VEK_COLLECTION_WITH(Key, Value, name, )

/// The same, with a notification that carries the key.
#define VEK_COLLECTION(Key, Value, name, handler)                       \
  VEK_COLLECTION_WITH(Key, Value, name,                                 \
                      observers.notify({#name}, &NotifieeConst::handler, key))

// The mutators work on a copy of the key: the caller's may live in the entry that goes.
#define VEK_COLLECTION_WITH(Key, Value, name, notification)             \
 private:                                                               \
  ::Vek::Collection<Key, Value> name##_;                                \
 public:                                                                \
  const ::Vek::Collection<Key, Value>& name() const { return name##_; } \
  const Value& name(const Key& key) const { return name##_[key]; }      \
  void name##Is(const Key& givenKey, const Value& value) {              \
    const Key key = ::Vek::copyOf(givenKey);                            \
    if (name##_.set(key, value)) { notification; }                      \
  }                                                                     \
  Value name##Del(const Key& givenKey) {                                \
    const Key key = ::Vek::copyOf(givenKey);                            \
    auto removed = name##_.take(key);                                   \
    if (!removed) return {};                                            \
    notification;                                                       \
    return std::move(*removed);                                         \
  }                                                                     \
  void name##DelAll() {                                                 \
    for (const Key& key : name##_.keys()) name##Del(key);               \
  }

/// name(), which is the HashMap, nameIs(key, value) and nameDel(key), for a large table that
/// nobody watches or walks.
#define VEK_HASH_TABLE(Key, Value, name) VEK_FLAT_TABLE_WITH(Key, Value, name, HashMap<Key, Value>)

/// The same with an IdTable.
#define VEK_ID_TABLE(Key, Value, name) VEK_FLAT_TABLE_WITH(Key, Value, name, IdTable<Value>)

#define VEK_FLAT_TABLE_WITH(Key, Value, name, ...)                      \
 private:                                                               \
  ::Vek::__VA_ARGS__ name##_;                                           \
 public:                                                                \
  const ::Vek::__VA_ARGS__& name() const { return name##_; }            \
  void name##Is(const Key& key, Value value) {                          \
    name##_[key] = std::move(value);                                    \
  }                                                                     \
  void name##Del(const Key& key) { name##_.erase(key); }

// clang-format on
