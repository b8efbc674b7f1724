#pragma once

#include <string_view>
#include <type_traits>

#include "Vek/Error.h"
#include "Vek/Ptr.h"

namespace Vek {

/// Says which attribute a notification was about. Few attributes have a number.
struct AttributeId {
  std::string_view name;
  U32 number = 0;
};

class ObserverList;

/// The base of every observer interface (a class's nested `NotifieeConst`).
class Notifiee {
 public:
  Notifiee(const Notifiee&) = delete;
  Notifiee& operator=(const Notifiee&) = delete;

  /// Runs after a handler of this observer has thrown and the failure has been reported.
  virtual void onNotificationException(AttributeId /*attribute*/) {}

 protected:
  Notifiee() = default;
  virtual ~Notifiee() {
    if (destroyed_) *destroyed_ = true;
    leave();
  }

  /// Names the object that this observer is a member of. The observer hears nothing while that
  /// object or its machine is switched off or being removed, and both outlive a running handler.
  void holderIs(const PtrInterface& holder) { holder_ = &holder; }

  void join(const ObserverList& list);
  void leave();
  bool joined() const { return list_ != nullptr; }

  /// Runs when the observer is left without a notifier.
  virtual void onUnbound() {}

  /// Reports the exception being handled as a guarded handler's failure. Call it from a catch
  /// block only.
  void reportFailure(AttributeId attribute) noexcept { handlerFailed(this, attribute); }

  /// Runs `handler` if this observer is listening, with its holder kept alive.
  template <class Handler>
  void run(Handler handler) {
    if (!holder_) return handler();
    const PtrInterface& machine = holder_->machine();
    if (!listening(*holder_) || !listening(machine)) return;
    const Ptr<const PtrInterface> keepMachine(&machine);
    const Ptr<const PtrInterface> keepHolder(holder_);
    handler();
  }

  /// Like run(), but an exception is reported and goes no further.
  template <class Handler>
  void runGuarded(AttributeId attribute, Handler handler) {
    if (holder_) return run([&] { runCatching(attribute, handler, nullptr); });
    // Nothing keeps an observer without a holder alive, so its destructor tells whether its own
    // handler destroyed it. Nested runs of one observer pass that on outwards.
    bool destroyed = false;
    bool* const outer = std::exchange(destroyed_, &destroyed);
    runCatching(attribute, handler, &destroyed);
    if (!destroyed) {
      destroyed_ = outer;
    } else if (outer) {
      *outer = true;
    }
  }

 private:
  friend ObserverList;

  static bool listening(const PtrInterface& object) {
    return object.hasNotificationActive() && !object.markedForRemoval();
  }

  template <class Handler>
  void runCatching(AttributeId attribute, Handler& handler, const bool* destroyed) {
    try {
      handler();
    } catch (...) {
      handlerFailed(destroyed && *destroyed ? nullptr : this, attribute);
    }
  }

  /// Reports the exception being handled, then tells the observer, unless it is gone.
  static void handlerFailed(Notifiee* observer, AttributeId attribute) noexcept;

  const PtrInterface* holder_ = nullptr;
  bool* destroyed_ = nullptr;
  const ObserverList* list_ = nullptr;
  Notifiee* previous_ = nullptr;
  Notifiee* next_ = nullptr;
  U64 serial_ = 0;
};

/// The observers of one object, in registration order. Joining and leaving take constant time,
/// and telling them allocates nothing.
class ObserverList {
 public:
  explicit ObserverList(const PtrInterface& subject) : subject_(subject) {}
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;
  ~ObserverList() {
    while (first_) first_->leave();
  }

 protected:
  /// Calls each observer that is registered now and is still registered when its turn comes.
  template <class Call>
  void tell(AttributeId attribute, Call call) {
    if (!first_) return;
    const Ptr<const PtrInterface> keepSubject(&subject_);
    Delivery delivery(*this);
    while (Notifiee* observer = delivery.take()) {
      observer->runGuarded(attribute, [&] { call(*observer); });
    }
  }

 private:
  friend Notifiee;

  /// A walk in progress. Walks nest, and an observer that leaves moves them all past itself.
  struct Delivery {
    explicit Delivery(ObserverList& observers);
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    ~Delivery();
    Notifiee* take();

    ObserverList& list;
    Delivery* outer;
    Notifiee* next;
    U64 lastSerial;
  };

  const PtrInterface& subject_;
  Delivery* innermost_ = nullptr;
  // Watching an object does not change it, so a read-only handle is enough to register.
  mutable Notifiee* first_ = nullptr;
  mutable Notifiee* last_ = nullptr;
  mutable U64 lastSerial_ = 0;
};

/// The member, named `observers`, through which a class tells its `NotifieeConst`s of a change.
template <class Interface>
class Observers : public ObserverList {
 public:
  using ObserverList::ObserverList;

  template <class... Params>
  void notify(AttributeId attribute, void (Interface::*handler)(Params...),
              std::type_identity_t<Params>... args) {
    tell(attribute,
         [&](Notifiee& observer) { (static_cast<Interface&>(observer).*handler)(args...); });
  }
};

/// An observer of one `Subject` (const or not), which it holds. It unsubscribes when it goes.
template <class Subject>
class Observer : public Subject::NotifieeConst {
 public:
  using Notifier = Subject;

  Observer() = default;
  explicit Observer(Ptr<Subject> notifier) { notifierIs(std::move(notifier)); }
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;
  ~Observer() override { this->leave(); }

  const Ptr<Subject>& notifier() const { return notifier_; }

  /// Binds the observer, which is live from then on. Only a change from one object to another
  /// runs anything: onRebound(), once the new object is in place. Its failure is reported like any
  /// handler's, as "a rebinding", and the binding stands.
  void notifierIs(Ptr<Subject> notifier) {
    if (notifier == notifier_) return;
    const bool rebound = notifier && notifier_;
    this->leave();
    if (notifier) this->join(notifier->observers);
    notifier_ = std::move(notifier);
    if (!notifier_) this->onUnbound();
    if (rebound) this->runGuarded({"a rebinding"}, [this] { onRebound(); });
  }

 protected:
  virtual void onRebound() {}

 private:
  Ptr<Subject> notifier_;
};

}  // namespace Vek
