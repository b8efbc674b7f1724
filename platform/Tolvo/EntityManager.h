#pragma once

// The state database. The host puts entities at paths; an agent sees those that it has mounted.

#include <set>
#include <vector>

#include "Vek/Clock.h"
#include "Vek/Dir.h"

namespace VekPlenk {
class Mount;
}  // namespace VekPlenk

namespace Cell {

/// The path under which one cell (one supervisor) keeps its own copy of `path`.
std::string path(std::string_view path, U32 cell);

}  // namespace Cell

namespace Tolvo {

class EntityManager;
class MountGroup;

/// One path to mount. The mode is "r", "w" or, for a directory with its entries, "ri". Within one
/// process it only records intent: a reader holds the entity by a read-only handle.
struct Mount {
  std::string path;
  std::string typeName;
  std::string mode;
};

/// The outcome of a mount group.
struct MountStatus {
  /// Why the first mount that failed did; empty on success.
  std::string failure;

  bool operator==(const MountStatus&) const = default;
};

inline MountStatus mountSuccess() { return {}; }

/// Whoever is told when a mount group has completed. A group whose mounter has gone tells nobody.
class Mounter {
 public:
  Mounter(const Mounter&) = delete;
  Mounter& operator=(const Mounter&) = delete;

  virtual void doMountsComplete(const MountStatus& status,
                                const Vek::Ptr<EntityManager>& entityManager) = 0;

 protected:
  Mounter();
  virtual ~Mounter();

 private:
  friend EntityManager;
  std::vector<Vek::Ptr<MountGroup>> groups_;
};

/// Mounts that complete together, on a pass of the event loop after the group was closed.
class MountGroup final : public Vek::PtrInterface, private Vek::Alarm {
 public:
  MountGroup(Vek::Ptr<EntityManager> entityManager, Mounter& mounter);

  void doMount(Mount mount);

  /// In one process there is nothing to wait for, so none of the arguments changes anything.
  void doClose(bool blocking, std::string_view description, Vek::Seconds timeout);

 private:
  friend Mounter;
  void fire() override;

  Vek::Ptr<EntityManager> entityManager_;
  Mounter* mounter_;
  std::vector<Mount> mounts_;
  bool closed_ = false;
};

/// Holds the state database and the shared-memory tables, and knows which of them are mounted.
class EntityManager final : public Vek::PtrInterface {
 public:
  /// For the host: puts an entity, or a table, at a path. None removes it.
  void entityIs(const std::string& path, const Vek::Ptr<Vek::Entity>& entity);
  void tableIs(const std::string& path, const Vek::Ptr<Vek::Entity>& table);

  /// The paths of the tables that are mounted.
  const std::set<std::string>& mountedTables() const { return tables_.mounted; }

  Vek::Ptr<MountGroup> getMountGroup(Mounter& mounter);

  /// What is mounted at the path; none when there is nothing or it is not a T.
  template <class T = Vek::Entity>
  Vek::Ptr<T> getEntity(const std::string& path) const {
    return Vek::dynamicCast<T>(entities_.lookUp(path));
  }

 private:
  friend MountGroup;
  friend VekPlenk::Mount;

  struct Store {
    /// Fails when the path holds nothing of that type. Mounting twice is like mounting once.
    bool mount(const std::string& path, std::string_view typeName);
    Vek::Ptr<Vek::Entity> lookUp(const std::string& path) const;

    Vek::Collection<std::string, Vek::Ptr<Vek::Entity>> contents;
    std::set<std::string> mounted;
  };

  Store entities_;
  Store tables_;
};

}  // namespace Tolvo
