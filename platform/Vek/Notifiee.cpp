/*
 * Links observers into their subject's list and walks it while handlers join or leave. Each walk
 * registers with the list, so leave() can move it past a departing observer.
 */
#include "Vek/Notifiee.h"

namespace Vek {

void Notifiee::join(const ObserverList& list) {
  list_ = &list;
  serial_ = ++list.lastSerial_;
  previous_ = std::exchange(list.last_, this);
  (previous_ ? previous_->next_ : list.first_) = this;
}

void Notifiee::leave() {
  if (!list_) return;
  for (auto* delivery = list_->innermost_; delivery; delivery = delivery->outer) {
    if (delivery->next == this) delivery->next = next_;
  }
  (previous_ ? previous_->next_ : list_->first_) = next_;
  (next_ ? next_->previous_ : list_->last_) = previous_;
  list_ = nullptr;
  previous_ = next_ = nullptr;
}

void Notifiee::handlerFailed(Notifiee* observer, AttributeId attribute) noexcept {
  reportException(attribute.name);
  if (!observer) return;
  try {
    observer->onNotificationException(attribute);
  } catch (...) {
    // A second exception stops here too, since one leaving this noexcept function would end the
    // process.
    reportException(attribute.name);
  }
}

ObserverList::Delivery::Delivery(ObserverList& observers)
    : list(observers),
      outer(std::exchange(observers.innermost_, this)),
      next(observers.first_),
      lastSerial(observers.lastSerial_) {}

ObserverList::Delivery::~Delivery() { list.innermost_ = outer; }

Notifiee* ObserverList::Delivery::take() {
  // Serials rise along the list, so the first newcomer ends the walk: begun at lastSerial 5, it
  // stops at 6.
  if (!next || next->serial_ > lastSerial) return nullptr;
  // Steps on before the handler runs, which may unlink this observer.
  return std::exchange(next, next->next_);
}

}  // namespace Vek
