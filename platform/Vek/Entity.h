#pragma once

#include <functional>
#include <string_view>

#include "Vek/Ptr.h"

namespace Vek {

/// A reference-counted object with a name, and a parent while it is another entity's child.
class Entity : public PtrInterface {
 public:
  explicit Entity(Name name = {}) : name_(std::move(name)) {}

  const Name& name() const { return name_; }
  Entity* parent() const { return parent_; }
  void parentIs(Entity* parent) { parent_ = parent; }

  void print(std::ostream& out) const override;

 private:
  Name name_;
  Entity* parent_ = nullptr;
};

/// The factory of an entity that needs nothing but its name.
template <std::derived_from<Entity> T>
Ptr<T> entityFactory(const Name& name) {
  return make<T>(name);
}

/// Lists an entity type in the process's type registry for as long as it lives.
class TypeRegistration {
 public:
  using Factory = std::function<Ptr<Entity>(const Name&)>;

  /// Raises NameInUseException when the type is listed already.
  TypeRegistration(std::string type, Factory factory);
  TypeRegistration(const TypeRegistration&) = delete;
  TypeRegistration& operator=(const TypeRegistration&) = delete;
  ~TypeRegistration();

 private:
  std::string type_;
};

/// A new entity of a registered type; none when no such type is registered.
Ptr<Entity> instantiate(std::string_view type, const Name& name);

}  // namespace Vek
