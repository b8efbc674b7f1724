#pragma once

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <typeinfo>
#include <utility>

#include "Vek/Types.h"

namespace Vek {

/// The C++ name of a type, such as "Sflow::Status". Raises std::bad_alloc when it cannot be made.
std::string typeName(const std::type_info& type);

/// The base of every reference-counted object. Make one with Vek::make and hold it by Vek::Ptr.
///
/// The last handle marks the object for removal and destroys it, at once. While one of its
/// handlers runs, the framework holds a handle too, so a handler may drop its own machine.
class PtrInterface {
 public:
  /// A member that takes on its object's removal mark, such as a collection of reactors. It must
  /// be a member of the object that it names: the object lists it for good and never unlinks it,
  /// which is sound only because a member goes with its object.
  class Dependent {
   public:
    Dependent(const Dependent&) = delete;
    Dependent& operator=(const Dependent&) = delete;

   protected:
    explicit Dependent(PtrInterface& object);
    virtual ~Dependent() = default;
    virtual void removalMarkIs(bool marked) = 0;

   private:
    friend PtrInterface;
    Dependent* next_ = nullptr;
  };

  PtrInterface(const PtrInterface&) = delete;
  PtrInterface& operator=(const PtrInterface&) = delete;
  /// A handle that outlives its object is fatal: it would point at freed memory.
  virtual ~PtrInterface();

  std::string fwkType() const { return typeName(typeid(*this)); }

  /// Whether the object's reactors hear anything. It is on from the start, so that a machine
  /// loses none of the changes that its own construction causes.
  bool hasNotificationActive() const { return notificationActive_; }
  void hasNotificationActiveIs(bool active) { notificationActive_ = active; }

  /// Sets or lifts the removal mark, under which the object's reactors run no handler. A change
  /// runs onRemovalMark() and is then passed to the dependents, in their order of declaration.
  void vekDoZombieReactors(bool marked);
  bool markedForRemoval() const { return markedForRemoval_; }

  /// The machine that this object is a part of; most objects are their own.
  virtual const PtrInterface& machine() const { return *this; }

  virtual void print(std::ostream& out) const;

 protected:
  PtrInterface() = default;
  virtual void onRemovalMark() {}

 private:
  template <class T>
  friend class Ptr;

  void acquire() const { ++references_; }
  void release() const {
    if (--references_ == 0) const_cast<PtrInterface*>(this)->destroy();
  }
  void destroy() noexcept;

  // The first reference is the one that Vek::make hands out, so a handle that comes and goes
  // during construction destroys nothing.
  mutable U32 references_ = 1;
  bool notificationActive_ = true;
  bool markedForRemoval_ = false;
  Dependent* dependents_ = nullptr;
};

/// A counted handle. Handles compare by the identity of their objects.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  explicit Ptr(T* object) : object_(object) {
    if (object_) object_->acquire();
  }
  Ptr(const Ptr& other) : Ptr(other.object_) {}
  Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U>
    requires std::convertible_to<U*, T*>
  Ptr(Ptr<U> other) : object_(std::exchange(other.object_, nullptr)) {}
  ~Ptr() {
    if (object_) object_->release();
  }

  /// The new value is stored before the old object is released.
  Ptr& operator=(Ptr other) noexcept {
    std::swap(object_, other.object_);
    const Ptr old = std::move(other);
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  bool operator==(std::nullptr_t) const { return object_ == nullptr; }
  template <class U>
  bool operator==(const Ptr<U>& other) const {
    return object_ == other.get();
  }

 private:
  template <class U>
  friend class Ptr;
  template <class U, class... Args>
  friend Ptr<U> make(Args&&... args);

  T* object_ = nullptr;
};

template <class T, class... Args>
Ptr<T> make(Args&&... args) {
  Ptr<T> handle;
  handle.object_ = new T(std::forward<Args>(args)...);
  return handle;
}

/// The object as a T; none when it is of another type.
template <class T, class U>
Ptr<T> dynamicCast(const Ptr<U>& handle) {
  return Ptr<T>(dynamic_cast<T*>(handle.get()));
}

/// Prints the object, or "null".
std::ostream& printObject(std::ostream& out, const PtrInterface* object);

template <class T>
std::ostream& operator<<(std::ostream& out, const Ptr<T>& handle) {
  return printObject(out, handle.get());
}

}  // namespace Vek
