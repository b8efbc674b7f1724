/*
 * Keeps a map from type names to factories, which registrations fill and instantiate() calls.
 */
#include "Vek/Entity.h"

#include <map>
#include <ostream>

#include "Vek/Error.h"

namespace Vek {
namespace {

// Made on first use, so it exists before any static registration completes and outlives it.
auto& typeRegistry() {
  static std::map<std::string, TypeRegistration::Factory, std::less<>> factories;
  return factories;
}

}  // namespace

void Entity::print(std::ostream& out) const {
  PtrInterface::print(out);
  out << "('" << name_ << "')";
}

TypeRegistration::TypeRegistration(std::string type, Factory factory) : type_(std::move(type)) {
  // A duplicate throws from the constructor, so no destructor runs and the earlier entry stays.
  if (!typeRegistry().emplace(type_, std::move(factory)).second) {
    throwNameInUseException("type " + type_ + " is registered already");
  }
}

TypeRegistration::~TypeRegistration() { typeRegistry().erase(type_); }

Ptr<Entity> instantiate(std::string_view type, const Name& name) {
  const auto found = typeRegistry().find(type);
  return found == typeRegistry().end() ? nullptr : found->second(name);
}

}  // namespace Vek
