#include "Vek/Ptr.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>

#include "Vek/Error.h"

namespace Vek {
namespace {

/// What __cxa_demangle tells when it could not allocate.
constexpr int demangleLackedMemory = -1;

}  // namespace

/// Raises std::bad_alloc when the name cannot be made: the mangled one in its place would fail
/// every comparison with a type's name, as a type that is not there.
std::string typeName(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  if (status == demangleLackedMemory) throw std::bad_alloc();
  return name ? name.get() : type.name();
}

PtrInterface::Dependent::Dependent(PtrInterface& object) {
  Dependent** last = &object.dependents_;
  while (*last) last = &(*last)->next_;
  *last = this;
}

PtrInterface::~PtrInterface() { VEK_ASSERT(references_ == 1); }

void PtrInterface::vekDoZombieReactors(bool marked) {
  if (markedForRemoval_ == marked) return;
  markedForRemoval_ = marked;
  try {
    onRemovalMark();
  } catch (...) {
    reportException("a removal");
  }
  for (Dependent* dependent = dependents_; dependent; dependent = dependent->next_) {
    dependent->removalMarkIs(marked);
  }
}

void PtrInterface::print(std::ostream& out) const {
  out << fwkType() << '@' << static_cast<const void*>(this);
}

void PtrInterface::destroy() noexcept {
  references_ = 1;  // A handle taken during the teardown must not start a second one.
  vekDoZombieReactors(true);
  delete this;
}

std::ostream& printObject(std::ostream& out, const PtrInterface* object) {
  if (!object) return out << "null";
  object->print(out);
  return out;
}

}  // namespace Vek
