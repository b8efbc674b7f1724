/*
 * Checks who hears a change, in what order and how often. Watchers registered on a Port run their
 * handlers inside the setter that changes it, so the log is complete when the setter returns.
 * Several handlers alter the observers, the port or themselves during delivery, and the expected
 * logs show who is still reached. Plain observers, which no machine holds, are covered as well.
 */
#include <gmock/gmock.h>

#include "Vek/Dir.h"
#include "tests/platform/Vek/Fixtures.h"

namespace Fixtures {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

struct Notification : testing::Test {
  Vek::Ptr<Watcher> watch(std::function<void()> action = {}) const {
    auto watcher = Watcher::WatcherIs({.port = port});
    watcher->action = std::move(action);
    return watcher;
  }

  Vek::Ptr<Port> port = Vek::make<Port>("first");
  Log log;
};

TEST_F(Notification, FollowsTheStoreAndOnlyARealChange) {
  std::vector<double> seen;
  const auto watcher = watch([&] { seen.push_back(port->speed()); });
  // The port starts at 0, so the first value is no change, nor is the repeated 10; the second NaN
  // counts as equal to the first, though NaN never compares equal to itself.
  for (const double speed : {0.0, 10.0, 10.0, std::nan(""), std::nan("")}) port->speedIs(speed);
  EXPECT_THAT(seen, ElementsAre(10, testing::IsNan()));
}

TEST_F(Notification, ACollectionIsToldKeyByKey) {
  const auto watcher = watch();
  for (const int vlan : {20, 10, 10}) port->vlanIs(vlan, true);
  port->vlanDel(30);
  port->vlanDelAll();
  // The second 10 and the absent 30 are silent; vlanDelAll() then names 10 and 20, in key order.
  EXPECT_THAT(watcher->heard, ElementsAre("vlan 20", "vlan 10", "vlan 10", "vlan 20"));
}

TEST_F(Notification, GoesInRegistrationOrderPastThoseRemovedOrAddedMeanwhile) {
  Vek::Ptr<Watcher> destroyed;
  Vek::Ptr<Watcher> unbound;
  Vek::Ptr<Watcher> late;
  const auto first = watch([&] {
    log.emplace_back("first");
    destroyed = nullptr;
    unbound->portDel();
    late = watch([&] { log.emplace_back("late"); });
  });
  destroyed = watch([&] { log.emplace_back("destroyed"); });
  unbound = watch([&] { log.emplace_back("unbound"); });
  const auto last = watch([&] { log.emplace_back("last"); });
  port->speedIs(1);
  EXPECT_THAT(log, ElementsAre("first", "last"));
}

TEST_F(Notification, ARemovalInANestedDeliveryIsSeenByTheOuterOne) {
  Vek::Ptr<Watcher> second;
  // Starts a delivery inside the first; when it comes round here again the speed is already 2,
  // which ends the recursion.
  const auto first = watch([&] { port->speedIs(2); });
  second = watch([&] { second = nullptr; });
  const auto third = watch();
  port->speedIs(1);
  // third hears the inner change and then the outer one; second, destroyed in the inner, is passed
  // over in the outer.
  EXPECT_THAT(third->heard, ElementsAre("speed", "speed"));
}

TEST_F(Notification, AnObserverThatThrowsIsReportedAndStopsNobody) {
  const auto thrower = watch([] { throw std::runtime_error("broken handler"); });
  const auto next = watch();
  testing::internal::CaptureStderr();
  port->speedIs(1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("broken handler"));
  EXPECT_THAT(thrower->heard, ElementsAre("failed speed"));
  EXPECT_THAT(next->heard, ElementsAre("speed"));

  const auto second = Vek::make<Port>("second");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(thrower->portIs(second)) << "the new object is in place, so the setter succeeded";
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(thrower->port(), second);
  EXPECT_THAT(thrower->heard, ElementsAre("failed speed", "failed a rebinding"));
}

TEST_F(Notification, AnObserverWithoutAHolderMayDestroyItselfAndThenThrow) {
  struct SelfDestroyer : Vek::Observer<Port> {
    SelfDestroyer(Vek::Ptr<Port> port, std::unique_ptr<SelfDestroyer>& self)
        : Observer(std::move(port)), self(self) {}
    void onSpeed() override {
      // The observer is gone after this line, so what follows touches no member, and the failure
      // has to be reported without calling the observer.
      self.reset();
      throw std::runtime_error("destroyed, then thrown");
    }
    std::unique_ptr<SelfDestroyer>& self;
  };
  std::unique_ptr<SelfDestroyer> destroyer;
  destroyer = std::make_unique<SelfDestroyer>(port, destroyer);
  const auto next = watch();
  testing::internal::CaptureStderr();
  port->speedIs(1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("destroyed, then thrown"));
  EXPECT_EQ(destroyer, nullptr);
  EXPECT_THAT(next->heard, ElementsAre("speed"));
}

TEST_F(Notification, AHandlerMayDropItsMachineAndTheNotifier) {
  Vek::Ptr<Watcher> watcher;
  watcher = watch([&] {
    watcher->portDel();
    watcher = nullptr;
    port = nullptr;
    log.emplace_back("handled");
  });
  watcher->onDestroyed = [&] { log.emplace_back("destroyed"); };
  // A plain reference holds nothing, so the handler drops the test's own handle and the port must
  // last until its delivery ends.
  Port& notifier = *port;
  notifier.speedIs(1);
  EXPECT_THAT(log, ElementsAre("handled", "destroyed"));
}

TEST_F(Notification, OnlyAChangeFromOneObjectToAnotherRunsTheRebindingHandler) {
  const auto watcher = watch();
  const auto second = Vek::make<Port>("second");
  watcher->portIs(port);
  watcher->portIs(second);
  port->speedIs(1);
  EXPECT_EQ(watcher->portDel(), second);
  watcher->portIs(port);
  port->speedIs(2);
  // Binding the same port again and binding from nothing are no rebinding; speed 1 comes while
  // second is watched, so it is missed, and speed 2 is heard.
  EXPECT_THAT(watcher->heard, ElementsAre("rebound second", "speed"));
}

TEST_F(Notification, AMachineSwitchedOffOrBeingRemovedHearsNothing) {
  auto watcher = watch([&] { log.emplace_back("heard"); });
  watcher->hasNotificationActiveIs(false);
  port->speedIs(1);
  watcher->hasNotificationActiveIs(true);
  // Changes the port from inside the destructor, where the machine's reactor must already be deaf.
  watcher->onDestroyed = [&] { port->speedIs(2); };
  watcher = nullptr;
  EXPECT_EQ(port->speed(), 2);
  EXPECT_THAT(log, IsEmpty());
}

TEST_F(Notification, ADirectoryEntryIsCompleteWhenItIsAnnounced) {
  struct DirLog : Vek::Observer<const Vek::Dir> {
    using Observer::Observer;
    void onEntry(const Vek::Name& name) override {
      // Looks the entry up during the announcement, so + shows that the entity was already stored.
      log.push_back((notifier()->entityRef(name) ? "+" : "-") + name);
    }
    void onEntityPtr(const Vek::Name& name) override { log.push_back("entity " + name); }
    Log log;
  };
  const auto dir = Vek::make<Vek::Dir>("dir");
  DirLog observer(dir);
  dir->entityRefIs("red", port);
  dir->entityRefIs("red", port);
  dir->entityRefIs("red", nullptr);
  dir->entryDel("red");
  // The repeated entity is silent, clearing it leaves the entry and tells only of the entity, and
  // entryDel() announces both.
  EXPECT_THAT(observer.log, ElementsAre("+red", "entity red", "entity red", "-red", "entity red"));
}

}  // namespace
}  // namespace Fixtures
