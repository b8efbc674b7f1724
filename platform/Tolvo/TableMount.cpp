#include "Tolvo/TableMount.h"

namespace VekPlenk {

bool Mount::doMount(const std::string& path, std::string_view typeName, const MountInfo& /*info*/) {
  return tables().mount(path, typeName);
}

void Mount::doUnmount(const std::string& path) { tables().mounted.erase(path); }

Tolvo::EntityManager::Store& Mount::tables() const {
  VEK_ASSERT(initialized_);
  return entityManager_->tables_;
}

}  // namespace VekPlenk
