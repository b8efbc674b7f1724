/*
 * Changes the entries first and notifies afterwards, so that handlers read the new state.
 */
#include "Vek/Dir.h"

namespace Vek {

void Dir::entityRefIs(const Name& name, const Ptr<Entity>& entity) {
  // A copied handle, so the entry and its name outlive a handler that deletes it.
  if (const Ptr<Entry> held = entries_[name]) {
    if (held->entity_ == entity) return;
    held->entity_ = entity;
    observers.notify({"entityPtr"}, &NotifieeConst::onEntityPtr, held->name());
    return;
  }
  const auto added = make<Entry>(name);
  added->entity_ = entity;
  entries_.set(name, added);
  entryChanged(added->name());
}

void Dir::entryDel(const Name& name) {
  if (const auto removed = entries_.take(name)) entryChanged((*removed)->name());
}

void Dir::entryChanged(const Name& name) {
  // A handler may drop the directory's last other handle.
  const Ptr<Dir> keepAlive(this);
  observers.notify({"entry"}, &NotifieeConst::onEntry, name);
  observers.notify({"entityPtr"}, &NotifieeConst::onEntityPtr, name);
}

}  // namespace Vek
