#pragma once

#include <optional>
#include <sstream>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "Vek/Collection.h"
#include "Vek/Entity.h"
#include "Vek/Error.h"

namespace Vek {

template <auto factory>
class Child;

/// An attribute that instantiates its one object with `factory`. The object's identity is the
/// arguments it was made from. An entity that is the child of an entity has it as its parent.
template <class T, class... Args, Ptr<T> (*factory)(Args...)>
class Child<factory> {
 public:
  explicit Child(PtrInterface& /*owner*/) {}
  explicit Child(Entity& owner) : parent_(&owner) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { parentIs(child_, nullptr); }

  const Ptr<T>& get() const { return child_; }

  /// Keeps a child made from the same arguments. Any other is replaced, and is released only when
  /// its successor is complete; if that fails, it stays.
  const Ptr<T>& is(const std::remove_cvref_t<Args>&... args) {
    if (arguments_ == std::tie(args...)) return child_;
    parentIs(child_, nullptr);
    Ptr<T> made;
    try {
      made = factory(args...);
      if (!made) throwRangeException("null ValidPtr");
    } catch (...) {
      parentIs(child_, parent_);
      throw;
    }
    parentIs(made, parent_);
    arguments_.emplace(args...);
    child_ = std::move(made);
    return child_;
  }

  /// Empties the attribute, switches the child's notifications off and returns it.
  Ptr<T> del() {
    Ptr<T> removed = std::exchange(child_, nullptr);
    arguments_.reset();
    parentIs(removed, nullptr);
    if (removed) removed->hasNotificationActiveIs(false);
    return removed;
  }

 private:
  static void parentIs(const Ptr<T>& child, [[maybe_unused]] Entity* parent) {
    if constexpr (std::derived_from<T, Entity>) {
      if (child) child->parentIs(parent);
    }
  }

  Entity* parent_ = nullptr;
  Ptr<T> child_;
  std::optional<std::tuple<std::remove_cvref_t<Args>...>> arguments_;
};

/// Raises the name-in-use error for the first input that differs. `Inputs` lists the inputs to
/// compare with VEK_INPUT_NAMES.
template <class Inputs>
void requireSameInputs(const Inputs& given, const Inputs& held) {
  std::string_view names = Inputs::inputNames;
  const auto requireSame = [&names](const auto& givenValue, const auto& heldValue) {
    const std::string_view name = names.substr(0, names.find(','));
    names.remove_prefix(std::min(names.size(), name.size() + std::string_view(", ").size()));
    if (givenValue == heldValue) return;
    std::ostringstream text;
    text << "Reinstantiating the pointer interface where constructor parameter attribute _" << name
         << " has a different value of " << givenValue << " than the current value of " << heldValue
         << " not allowed";
    throwNameInUseException(text.str());
  };
  [&]<size_t... i>(std::index_sequence<i...>) {
    (requireSame(std::get<i>(given.inputValues()), std::get<i>(held.inputValues())), ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(given.inputValues())>>());
}

template <auto factory>
class MachineCollection;

/// A collection that instantiates its machines with `factory`. The first of a machine's
/// VEK_INPUT_NAMES is its key.
template <class T, class I, Ptr<T> (*factory)(I)>
class MachineCollection<factory> {
 public:
  using Inputs = std::remove_cvref_t<I>;
  using Key = std::remove_cvref_t<decltype(std::get<0>(std::declval<Inputs>().inputValues()))>;

  const Collection<Key, Ptr<T>>& machines() const { return machines_; }

  /// Get or create. A machine is never replaced silently: other inputs are an error.
  Ptr<T> is(const Inputs& inputs) {
    const Key& key = std::get<0>(inputs.inputValues());
    if (const Ptr<T>& held = machines_[key]) {
      requireSameInputs(inputs, static_cast<const Inputs&>(held->inputs()));
      return held;
    }
    Ptr<T> made = factory(inputs);
    machines_.set(key, made);
    return made;
  }

  /// Removes the key's machine, switches its notifications off and returns it.
  Ptr<T> del(const Key& key) {
    Ptr<T> removed = machines_.take(key).value_or(nullptr);
    if (removed) removed->hasNotificationActiveIs(false);
    return removed;
  }

  void delAll() {
    for (const Key& key : machines_.keys()) del(key);
  }

 private:
  Collection<Key, Ptr<T>> machines_;
};

}  // namespace Vek
