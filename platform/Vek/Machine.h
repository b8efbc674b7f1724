#pragma once

// What a state machine is written with. A machine reads as its inputs, its reactors, its handlers:
//
//   struct PollerSmInputs {
//     Pexon::IntfId intfName;
//     Vek::Ptr<const Config> sflowConfig;
//     VEK_INPUT_NAMES(intfName, sflowConfig)
//   };
//
//   class PollerSm final : public Vek::Machine<PollerSmInputs> {
//     struct VekSflowConfig : Vek::Reactor<const Config, PollerSm> {
//       void onPollingInterval() override { owner().handlePollingInterval(); }
//       void onRebound() override { owner().handlePollingInterval(); }
//     };
//
//    public:
//     static Vek::Ptr<PollerSm> PollerSmIs(Inputs inputs);
//     VEK_INPUT(VekSflowConfig, sflowConfig)
//   };
//
// Reactors are live from the moment they are bound, and binding runs no handler. Before a machine's
// destructor starts, the framework has marked it and its reactors for removal. The macros belong in
// the public part of a class; each declares a private member `name_` where it stands.

#include "Vek/Attribute.h"
#include "Vek/Child.h"
#include "Vek/Reactor.h"

namespace Vek {

/// The base of a state machine: it holds the inputs, which outlive every other member.
template <class I>
class Machine : public PtrInterface {
 public:
  using Inputs = I;

  const Inputs& inputs() const { return inputs_; }
  VEK_FIELD(bool, initialized)

 protected:
  explicit Machine(Inputs inputs) : inputs_(std::move(inputs)) {}

  Inputs inputs_;
};

}  // namespace Vek

// clang-format off

/// In the inputs of a machine that lives in a collection: the key, then the inputs that a
/// get-or-create compares.
#define VEK_INPUT_NAMES(...)                                                                   \
  static constexpr std::string_view inputNames = #__VA_ARGS__;                                 \
  auto inputValues() const { return std::tie(__VA_ARGS__); }

/// An input of the machine that the reactor `R` watches: name(), nameIs(object) and nameDel().
#define VEK_INPUT(R, name) VEK_INPUT_WITH(R, name, inputs_.name, inputs_.name = object)

/// The same for an object that the machine finds by itself. An initial object may follow.
#define VEK_WATCHED(R, name, ...) VEK_INPUT_WITH(R, name, {__VA_ARGS__}, )

#define VEK_INPUT_WITH(R, name, initial, record)                                               \
 private:                                                                                      \
  ::Vek::Input<R> name##_{*this, initial};                                                     \
 public:                                                                                       \
  const ::Vek::Input<R>::Handle& name() const { return name##_.get(); }                        \
  void name##Is(const ::Vek::Input<R>::Handle& object) {                                       \
    record;                                                                                    \
    name##_.is(object);                                                                        \
  }                                                                                            \
  ::Vek::Input<R>::Handle name##Del() {                                                        \
    auto removed = name();                                                                     \
    name##Is(nullptr);                                                                         \
    return removed;                                                                            \
  }

/// One child, made by `factory`: name(), nameIs(the factory's arguments) and nameDel(). The
/// notification that tells observers of a change may follow.
#define VEK_CHILD(name, factory, ...)                                                            \
 private:                                                                                        \
  ::Vek::Child<&factory> name##_{*this};                                                         \
 public:                                                                                         \
  const auto& name() const { return name##_.get(); }                                             \
  const auto& name##Is(const auto&... arguments) {                                               \
    __VA_OPT__(const void* const old = name().get();)                                            \
    name##_.is(arguments...);                                                                    \
    __VA_OPT__(if (name().get() != old) observers.notify({#name}, &NotifieeConst::__VA_ARGS__);) \
    return name();                                                                               \
  }                                                                                              \
  auto name##Del() {                                                                             \
    auto removed = name##_.del();                                                                \
    __VA_OPT__(if (removed) observers.notify({#name}, &NotifieeConst::__VA_ARGS__);)             \
    return removed;                                                                              \
  }

/// A collection of machines, made by `factory`: name(), name(key), nameIs(inputs), nameDel(key)
/// and nameDelAll().
#define VEK_MACHINES(name, factory)                                                            \
 private:                                                                                      \
  ::Vek::MachineCollection<&factory> name##_;                                                  \
 public:                                                                                       \
  const auto& name() const { return name##_.machines(); }                                      \
  const auto& name(const decltype(name##_)::Key& key) const { return name()[key]; }            \
  auto name##Is(const decltype(name##_)::Inputs& inputs) { return name##_.is(inputs); }        \
  auto name##Del(const decltype(name##_)::Key& key) { return name##_.del(key); }               \
  void name##DelAll() { name##_.delAll(); }

/// A collection of the EntryReactor `R`: name(), name(key), nameIs(entry), nameDel(key) and
/// nameDelAll(). The machine keeps it in step with name_.follow().
#define VEK_REACTORS(R, name)                                                                  \
 private:                                                                                      \
  ::Vek::ReactorCollection<R> name##_{*this, #name};                                           \
 public:                                                                                       \
  const auto& name() const { return name##_.reactors(); }                                      \
  const ::Vek::Ptr<R>& name(const R::Key& key) const { return name()[key]; }                   \
  ::Vek::Ptr<R> name##Is(const ::Vek::Ptr<R::Notifier>& entry) { return name##_.is(entry); }   \
  ::Vek::Ptr<R::Notifier> name##Del(const R::Key& key) { return name##_.del(key); }            \
  void name##DelAll() { name##_.delAll(); }

// clang-format on
