#pragma once

#include "Tolvo/EntityManager.h"

namespace VekPlenk {

/// How a table is laid out in shared memory. Within one process all are read alike.
enum class VekPlenkType : U8 { indexed = 1, plain = 2, kernel = 3 };

struct MountInfo {
  VekPlenkType type;
};

/// Mounts and unmounts shared-memory tables. The mounts belong to the entity manager, so this
/// object may be discarded at any time.
class Mount {
 public:
  explicit Mount(Vek::Ptr<Tolvo::EntityManager> entityManager)
      : entityManager_(std::move(entityManager)) {}

  /// Must precede every other call.
  void handleInitialized() { initialized_ = true; }

  /// Returns whether the path holds a table of that type. One unmount undoes any number of mounts.
  bool doMount(const std::string& path, std::string_view typeName, const MountInfo& info);
  void doUnmount(const std::string& path);

  /// The table mounted at the path; none when there is none or it is not a T.
  template <class T = Vek::Entity>
  Vek::Ptr<T> getEntity(const std::string& path) const {
    return Vek::dynamicCast<T>(tables().lookUp(path));
  }

 private:
  Tolvo::EntityManager::Store& tables() const;

  Vek::Ptr<Tolvo::EntityManager> entityManager_;
  bool initialized_ = false;
};

}  // namespace VekPlenk

namespace Plenk::Routing::TableInfo {

/// How to mount a BGP route-information table.
inline VekPlenk::MountInfo bgpRouteInfoStatus(VekPlenk::VekPlenkType type) { return {type}; }

}  // namespace Plenk::Routing::TableInfo
