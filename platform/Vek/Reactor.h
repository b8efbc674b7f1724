#pragma once

#include <string>

#include "Vek/Attribute.h"

namespace Vek {

/// An observer that belongs to a machine and forwards notifications to its handlers.
template <class Subject, class Owner>
class Reactor : public Observer<Subject> {
 public:
  using OwnerType = Owner;

  /// For Input and ReactorCollection, which own the reactors.
  void attach(Owner& owner, const PtrInterface& holder, Ptr<Subject> notifier) {
    owner_ = &owner;
    this->holderIs(holder);
    this->notifierIs(std::move(notifier));
  }

 protected:
  Owner& owner() const { return *owner_; }

 private:
  Owner* owner_ = nullptr;
};

/// A watched input: a handle to an object, and the reactor `R` that observes it.
template <class R>
class Input {
 public:
  using Handle = Ptr<typename R::Notifier>;

  explicit Input(typename R::OwnerType& owner, Handle object = nullptr) {
    reactor_.attach(owner, owner, std::move(object));
  }

  const Handle& get() const { return reactor_.notifier(); }
  R& reactor() { return reactor_; }
  const R& reactor() const { return reactor_; }

  /// Runs the reactor's onRebound() when one object takes the place of another, else nothing.
  void is(Handle object) { reactor_.notifierIs(std::move(object)); }

 private:
  R reactor_;
};

template <class R>
class ReactorCollection;

/// The reactor that a machine keeps for one entry of a collection. `keyOf` is the accessor that
/// gives an entry's key. It may have state and inputs of its own.
template <class Subject, class Owner, auto keyOf>
class EntryReactor : public PtrInterface, public Reactor<Subject, Owner> {
 public:
  using Key = std::remove_cvref_t<std::invoke_result_t<decltype(keyOf), Subject&>>;

  static const Key& key(const Subject& entry) { return (entry.*keyOf)(); }
  const Key& key() const { return key(*this->notifier()); }

  /// The reactor's start-up, run once it is bound and in its collection.
  virtual void handleInitialized() {}
  VEK_FIELD(bool, initialized)

  /// Runs when the reactor's removal mark changes: when its entry or its machine goes.
  virtual void handleDelete() {}

  const PtrInterface& machine() const final { return this->owner(); }

 private:
  template <class R>
  friend class ReactorCollection;

  void onRemovalMark() final { handleDelete(); }
};

/// One EntryReactor `R` for each entry of a collection.
template <class R>
class ReactorCollection final : private PtrInterface::Dependent {
 public:
  using Key = typename R::Key;
  using Owner = typename R::OwnerType;
  using Entry = Ptr<typename R::Notifier>;

  ReactorCollection(Owner& owner, const char* name)
      : Dependent(owner), owner_(owner), name_(name) {}

  const Collection<Key, Ptr<R>>& reactors() const { return reactors_; }

  /// Makes the entry's reactor, or re-binds the one that watches another entry of the same key. A
  /// start-up that fails leaves no reactor behind, and its exception goes on to the caller.
  Ptr<R> is(Entry entry) { return bind(std::move(entry), StartUpFailure::raised); }

  /// Removes the key's reactor, which runs its handleDelete(), and returns the entry it watched.
  Entry del(const Key& key) {
    const auto reactor = reactors_.take(key);
    if (!reactor) return nullptr;
    (*reactor)->vekDoZombieReactors(true);
    (*reactor)->hasNotificationActiveIs(false);
    return (*reactor)->notifier();
  }

  void delAll() {
    for (const Key& key : reactors_.keys()) del(key);
  }

  /// Brings the reactor of one key in step with `entries`. A start-up that fails is reported, and
  /// leaves no reactor behind, so that the next pass starts the entry afresh.
  template <class Entries>
  void follow(const Entries& entries, const Key& key) {
    if (const auto& entry = entries[key]) {
      bind(entry, StartUpFailure::reported);
    } else {
      del(key);
    }
  }

  /// Gives every entry its reactor, then removes the reactors whose entry is gone.
  template <class Entries>
  void follow(const Entries& entries) {
    for (const Key& key : entries.keys()) follow(entries, key);
    for (const Key& key : reactors_.keys()) {
      if (!entries.contains(key)) del(key);
    }
  }

 private:
  enum class StartUpFailure : bool { raised, reported };

  Ptr<R> bind(Entry entry, StartUpFailure failure) {
    if (!entry) {
      throwRangeException(std::string("null _") + name_ + " parameter to mutator for " +
                          typeName(typeid(Owner)) + "::" + name_ + " not allowed\"");
    }
    // A start-up is a handler, and may drop the machine that owns the collection.
    const Ptr<const PtrInterface> keepOwner(&owner_);
    Ptr<R> reactor = reactors_[R::key(*entry)];
    if (reactor) {
      reactor->notifierIs(std::move(entry));
    } else {
      reactor = make<R>();
      reactor->attach(owner_, *reactor, entry);
      reactors_.set(reactor->key(), reactor);
      try {
        reactor->handleInitialized();
      } catch (...) {
        // A reactor that is only partly started would never be started again.
        if (failure == StartUpFailure::reported) reactor->reportFailure({"a start-up"});
        if (reactors_[R::key(*entry)] == reactor) del(R::key(*entry));
        if (failure == StartUpFailure::raised) throw;
        return nullptr;
      }
      reactor->initializedIs(true);
    }
    if (owner_.markedForRemoval()) reactor->vekDoZombieReactors(true);
    return reactor;
  }

  void removalMarkIs(bool marked) override {
    for (const Key& key : reactors_.keys()) Ptr<R>(reactors_[key])->vekDoZombieReactors(marked);
  }

  Owner& owner_;
  const char* name_;
  Collection<Key, Ptr<R>> reactors_;
};

}  // namespace Vek
