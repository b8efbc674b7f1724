/*
 * Mounts entities through a group and through a table, and checks when each answers. A group
 * reports to its Mounter on a later pass of the event loop, so outcomes are read after settle(); a
 * table mount answers at once by its return value. Either way, the entity offered to the manager
 * stays hidden from getEntity until a mount with the right type name succeeds.
 */
#include <gmock/gmock.h>

#include "Model/Sflow.h"
#include "Tolvo/TableMount.h"

namespace Tolvo {
namespace {

struct RecordingMounter : Mounter {
  void doMountsComplete(const MountStatus& status, const Vek::Ptr<EntityManager>&) override {
    outcomes.push_back(status.failure);
  }
  std::vector<std::string> outcomes;
};

struct Mounts : testing::Test {
  void mountConfigAs(Mounter& mounter, const std::string& type) const {
    const auto group = manager->getMountGroup(mounter);
    group->doMount({"sflow/config", type, "r"});
    group->doClose(false, "", 0.0);
  }

  Vek::Ptr<EntityManager> manager = Vek::make<EntityManager>();
  Vek::Ptr<Sflow::Config> config = Vek::make<Sflow::Config>("config");
};

TEST_F(Mounts, AGroupCompletesOnALaterPassAndFailsOnAWrongType) {
  manager->entityIs("sflow/config", config);
  RecordingMounter mounter;
  mountConfigAs(mounter, "Sflow::Status");
  Vek::eventLoop().settle();
  EXPECT_THAT(mounter.outcomes, testing::ElementsAre("no Sflow::Status at sflow/config"));

  mountConfigAs(mounter, "Sflow::Config");
  EXPECT_FALSE(manager->getEntity("sflow/config"));
  Vek::eventLoop().settle();
  EXPECT_THAT(mounter.outcomes, testing::ElementsAre(testing::_, mountSuccess().failure));
  EXPECT_EQ(manager->getEntity<Sflow::Config>("sflow/config"), config);
  EXPECT_FALSE(manager->getEntity<Vek::Dir>("sflow/config"));
}

TEST_F(Mounts, AGroupWhoseMounterHasGoneDoesNothing) {
  manager->entityIs("sflow/config", config);
  // The temporary mounter dies at the end of this statement, before settle() runs the group, which
  // must then neither call it nor mount.
  mountConfigAs(*std::make_unique<RecordingMounter>(), "Sflow::Config");
  Vek::eventLoop().settle();
  EXPECT_FALSE(manager->getEntity("sflow/config"));
}

TEST_F(Mounts, ATableStaysMountedUntilOneUnmount) {
  // Each call makes a fresh Mount, so what one call mounts is found by the next through the shared
  // manager.
  const auto tables = [&] {
    VekPlenk::Mount mount(manager);
    mount.handleInitialized();
    return mount;
  };
  const VekPlenk::MountInfo info{VekPlenk::VekPlenkType::plain};
  manager->tableIs("table", config);
  EXPECT_FALSE(tables().doMount("table", "Sflow::Status", info));
  EXPECT_FALSE(tables().getEntity("table"));

  EXPECT_TRUE(tables().doMount("table", "Sflow::Config", info));
  EXPECT_TRUE(tables().doMount("table", "Sflow::Config", info));
  EXPECT_EQ(tables().getEntity("table"), config);

  // One unmount undoes both mounts above, since they are not counted, and a name never mounted is
  // ignored.
  tables().doUnmount("table");
  tables().doUnmount("never mounted");
  EXPECT_FALSE(tables().getEntity("table"));
}

}  // namespace
}  // namespace Tolvo
