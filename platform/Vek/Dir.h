#pragma once

#include "Vek/Attribute.h"

namespace Vek {

/// A directory of named entries, each of which may hold an entity of any type.
class Dir final : public Entity {
 public:
  class Entry final : public Entity {
   public:
    struct NotifieeConst : Notifiee {};
    Observers<NotifieeConst> observers{*this};

    using Entity::Entity;
    const Ptr<Entity>& entity() const { return entity_; }

   private:
    friend Dir;
    Ptr<Entity> entity_;
  };

  struct NotifieeConst : Notifiee {
    /// An entry was added or removed.
    virtual void onEntry(const Name&) {}
    /// An entry was added or removed, or holds another entity.
    virtual void onEntityPtr(const Name&) {}
  };
  Observers<NotifieeConst> observers{*this};

  using Entity::Entity;

  const Collection<Name, Ptr<Entry>>& entry() const { return entries_; }
  const Ptr<Entry>& entry(const Name& name) const { return entries_[name]; }

  /// The entity under that name, or none.
  const Ptr<Entity>& entityRef(const Name& name) const {
    const Ptr<Entry>& found = entries_[name];
    return found ? found->entity() : emptyValue<Ptr<Entity>>;
  }

  /// Puts an entity, or none, under that name. A new entry holds it before anybody is told.
  void entityRefIs(const Name& name, const Ptr<Entity>& entity);
  void entryDel(const Name& name);

 private:
  void entryChanged(const Name& name);

  Collection<Name, Ptr<Entry>> entries_;
};

}  // namespace Vek
