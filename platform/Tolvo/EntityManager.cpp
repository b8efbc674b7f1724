#include "Tolvo/EntityManager.h"

std::string Cell::path(std::string_view path, U32 cell) {
  return "cell/" + std::to_string(cell) + '/' + std::string(path);
}

namespace Tolvo {

Mounter::Mounter() = default;

Mounter::~Mounter() {
  for (const auto& group : groups_) group->mounter_ = nullptr;
}

MountGroup::MountGroup(Vek::Ptr<EntityManager> entityManager, Mounter& mounter)
    : entityManager_(std::move(entityManager)), mounter_(&mounter) {}

void MountGroup::doMount(Mount mount) {
  VEK_ASSERT(!closed_);
  mounts_.push_back(std::move(mount));
}

void MountGroup::doClose(bool /*blocking*/, std::string_view /*description*/,
                         Vek::Seconds /*timeout*/) {
  VEK_ASSERT(!closed_);
  closed_ = true;
  timeMinIs(Vek::now());
}

void MountGroup::fire() {
  if (!mounter_) return;
  const Vek::Ptr<MountGroup> keepAlive(this);
  MountStatus status = mountSuccess();
  for (const Mount& mount : mounts_) {
    if (!entityManager_->entities_.mount(mount.path, mount.typeName) && status == mountSuccess()) {
      status.failure = "no " + mount.typeName + " at " + mount.path;
    }
  }
  mounter_->doMountsComplete(status, entityManager_);
}

void EntityManager::entityIs(const std::string& path, const Vek::Ptr<Vek::Entity>& entity) {
  entities_.contents.set(path, entity);
}

void EntityManager::tableIs(const std::string& path, const Vek::Ptr<Vek::Entity>& table) {
  tables_.contents.set(path, table);
}

Vek::Ptr<MountGroup> EntityManager::getMountGroup(Mounter& mounter) {
  return mounter.groups_.emplace_back(
      Vek::make<MountGroup>(Vek::Ptr<EntityManager>(this), mounter));
}

bool EntityManager::Store::mount(const std::string& path, std::string_view typeName) {
  const auto& entity = contents[path];
  if (!entity || entity->fwkType() != typeName) return false;
  mounted.insert(path);
  return true;
}

Vek::Ptr<Vek::Entity> EntityManager::Store::lookUp(const std::string& path) const {
  return mounted.contains(path) ? contents[path] : nullptr;
}

}  // namespace Tolvo
