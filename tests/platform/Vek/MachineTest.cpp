/*
 * Follows machines and their reactors from start-up through rebinding to removal. Parent holds a
 * child, a collection of Watchers and one reactor per port name; its reactors log each step, and
 * the order in that log is what many cases compare. A reactor's start-up sets the port's speed, so
 * it also hears itself. The log lives outside Parent, so that what happens during its destruction
 * can still be read.
 */
#include <gmock/gmock.h>

#include "tests/platform/Vek/Fixtures.h"

namespace Fixtures {

class Parent final : public Vek::Entity {
  struct VekPort : Vek::EntryReactor<Port, Parent, &Port::name> {
    void handleInitialized() override {
      owner().log.push_back("start " + key());
      // The reactor is already listening, so this logs a speed event before failIfBroken() can
      // throw; a port already at 100 gives none.
      notifier()->speedIs(100);
      failIfBroken();
    }
    void onSpeed() override {
      // Removing itself runs handleDelete() at once, so delete is logged before speed; the reactor
      // has to stay usable until this handler returns.
      if (notifier()->speed() == 0) owner().portDel(key());
      owner().log.push_back("speed " + key());
    }
    void onRebound() override {
      owner().log.push_back("rebound " + key());
      failIfBroken();
    }
    void handleDelete() override { owner().log.push_back("delete " + key()); }
    void onNotificationException(Vek::AttributeId attribute) override {
      owner().log.push_back("failed " + key() + " in " + std::string(attribute.name));
    }
    void failIfBroken() const {
      if (key() == owner().broken) throw std::runtime_error("port " + key() + " is broken");
    }
  };

 public:
  explicit Parent(Log& events) : log(events) {}
  ~Parent() override { log.emplace_back("destructor"); }

  // An empty name gives null, which uplinkIs() turns into a RangeException while the current child
  // stays.
  static Vek::Ptr<Port> newUplink(const Vek::Name& name) {
    return name.empty() ? nullptr : Vek::make<Port>(name);
  }
  void follow(const Vek::Collection<Vek::Name, Vek::Ptr<Port>>& ports) { port_.follow(ports); }

  Log& log;
  /// The port whose start-up and rebinding fail.
  Vek::Name broken;
  VEK_CHILD(uplink, Parent::newUplink)
  VEK_MACHINES(watcher, Watcher::WatcherIs)
  VEK_REACTORS(VekPort, port)
};

/// A machine whose construction changes what it watches, as a machine does when the switch is
/// configured before it starts.
class SelfStarter final : public Vek::Machine<WatcherInputs> {
  struct VekPort : Vek::Reactor<Port, SelfStarter> {
    void onSpeed() override { owner().heard.push_back("speed"); }
  };

 public:
  // The input is bound before this body runs, so the change made here is delivered to the
  // machine's own reactor.
  explicit SelfStarter(Inputs inputs) : Machine(std::move(inputs)) { port()->speedIs(10); }

  VEK_INPUT(VekPort, port)
  Log heard;
};

/// A machine whose reactor takes a handle to it as it goes, and keeps the handle or lets it go.
class Clinging final : public Vek::PtrInterface {
  struct VekPort : Vek::EntryReactor<Port, Clinging, &Port::name> {
    void handleDelete() override {
      // The owner is already being torn down here: letting this handle go must not start a second
      // teardown, and keeping it trips a fatal assertion.
      Vek::Ptr<Clinging> handle(&owner());
      if (owner().keeps) owner().kept = std::move(handle);
    }
  };

 public:
  Clinging(Vek::Ptr<Clinging>& keeper, bool keepsIt) : kept(keeper), keeps(keepsIt) {}
  ~Clinging() override { ++destroyed; }

  Vek::Ptr<Clinging>& kept;
  const bool keeps;
  static inline int destroyed = 0;
  VEK_REACTORS(VekPort, port)
};

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StrEq;
using testing::ThrowsMessage;

struct Machine : testing::Test {
  Log takeLog() { return std::exchange(log, {}); }

  // Declared before parent and so destroyed after it, because Parent's destructor still writes
  // here.
  Log log;
  Vek::Ptr<Parent> parent = Vek::make<Parent>(log);
};

TEST_F(Machine, HearsWhatItsOwnConstructionCausesAndNothingOfItsBinding) {
  const auto port = Vek::make<Port>("a");
  const auto machine = Vek::make<SelfStarter>(WatcherInputs{.port = port});
  EXPECT_THAT(machine->heard, ElementsAre("speed"));
}

TEST_F(Machine, AChildIsKeptForTheSameArgumentsAndReplacedForOthers) {
  const auto first = parent->uplinkIs("first");
  EXPECT_EQ(parent->uplinkIs("first"), first);
  EXPECT_THAT([&] { parent->uplinkIs(""); },
              ThrowsMessage<Vek::RangeException>(StrEq("null ValidPtr")));
  EXPECT_EQ(parent->uplink(), first);
  EXPECT_EQ(first->parent(), parent.get());

  const auto second = parent->uplinkIs("second");
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(parent->uplinkDel(), second);
  EXPECT_FALSE(second->hasNotificationActive());
  // The handle to the old child is still held, so its address can't be used again and the
  // comparison proves a new object.
  EXPECT_NE(parent->uplinkIs("second"), second);
}

TEST_F(Machine, ACollectionNeverReplacesAMachineSilently) {
  const auto port = Vek::make<Port>("held");
  // A plain pointer, since a counted handle would keep the machine alive past watcherDel().
  Watcher* const watcher = parent->watcherIs({1, port}).get();
  EXPECT_EQ(parent->watcherIs({1, port}).get(), watcher);
  const auto withAnotherPort = [&] { parent->watcherIs({1, nullptr}); };
  EXPECT_THAT(withAnotherPort,
              ThrowsMessage<Vek::NameInUseException>(MatchesRegex(
                  "Reinstantiating the pointer interface where constructor parameter attribute "
                  "_port has a different value of null than the current value of "
                  "Fixtures::Port.*held.* not allowed")));

  // Runs in the machine's destructor and shows that the entry has left the collection by then.
  watcher->onDestroyed = [&] { log.emplace_back(parent->watcher(1) ? "listed" : "gone at once"); };
  parent->watcherDel(1);
  EXPECT_THAT(log, ElementsAre("gone at once"));
}

TEST_F(Machine, ReactorsFollowACollectionAndHearTheirOwnStartUp) {
  Vek::Collection<Vek::Name, Vek::Ptr<Port>> ports;
  for (const char* name : {"a", "b", "c"}) ports.set(name, Vek::make<Port>(name));
  parent->follow(ports);
  EXPECT_THAT(takeLog(),
              ElementsAre("start a", "speed a", "start b", "speed b", "start c", "speed c"));

  ports.take("a");
  // Another Port under the same name rebinds the existing reactor, a name that is gone removes its
  // reactor, and c, being unchanged, logs nothing.
  ports.set("b", Vek::make<Port>("b"));
  parent->follow(ports);
  EXPECT_THAT(takeLog(), ElementsAre("rebound b", "delete a"));

  ports["c"]->speedIs(0);
  EXPECT_THAT(takeLog(), ElementsAre("delete c", "speed c")) << "a reactor may remove itself";

  EXPECT_THAT([&] { parent->portIs(nullptr); },
              ThrowsMessage<Vek::RangeException>(StrEq(
                  "null _port parameter to mutator for Fixtures::Parent::port not allowed\"")));
}

TEST_F(Machine, AReactorThatFailsIsReportedAndTheOthersStillFollow) {
  Vek::Collection<Vek::Name, Vek::Ptr<Port>> ports;
  for (const char* name : {"a", "b", "c"}) ports.set(name, Vek::make<Port>(name));
  parent->broken = "b";
  testing::internal::CaptureStderr();
  parent->follow(ports);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Exception in handler of a start-up: port b is broken"));
  // b gets as far as its speed before it throws; follow() reports that, drops b and goes on to c.
  EXPECT_THAT(takeLog(), ElementsAre("start a", "speed a", "start b", "speed b",
                                     "failed b in a start-up", "delete b", "start c", "speed c"));
  EXPECT_EQ(parent->port("b"), nullptr) << "a reactor that failed to start is not kept";
  EXPECT_TRUE(parent->port("c")->initialized());

  const auto again = Vek::make<Port>("b");
  EXPECT_THROW(parent->portIs(again), std::runtime_error) << "a direct caller hears of it";
  EXPECT_EQ(parent->port("b"), nullptr);
  takeLog();

  parent->broken = "c";
  // The failed start left this port at speed 100, so starting on it again changes nothing and no
  // speed b is logged.
  ports.set("b", again);
  ports.set("c", Vek::make<Port>("c"));
  testing::internal::CaptureStderr();
  parent->follow(ports);
  testing::internal::GetCapturedStderr();
  EXPECT_THAT(takeLog(), ElementsAre("start b", "rebound c", "failed c in a rebinding"));
  // Unlike a failed start-up, a failed rebinding leaves the reactor in place and on the new port.
  EXPECT_EQ(parent->port("c")->notifier(), ports["c"]);
}

TEST_F(Machine, AStartUpMayDropItsOwnMachine) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a start-up that then fails" : "a start-up that goes on");
    parent = Vek::make<Parent>(log);
    const auto port = Vek::make<Port>("a");
    // It hears the speed that the start-up sets, before the reactor itself does.
    const auto dropper = Vek::make<Watcher>(WatcherInputs{.port = port});
    // Drops the test's handle to the parent in the middle of its reactor's start-up; teardown
    // waits until the start-up has returned or thrown, so delete and destructor come last.
    dropper->action = [&] { parent = nullptr; };
    if (fails) parent->broken = "a";
    // In the first round, replacing the fixture's parent has logged a destructor, which is cleared
    // here.
    takeLog();

    const auto start = [&] { parent->portIs(port); };
    if (fails) {
      EXPECT_THROW(start(), std::runtime_error);
    } else {
      start();
    }
    EXPECT_EQ(parent, nullptr);
    EXPECT_THAT(takeLog(), ElementsAre("start a", "speed a", "delete a", "destructor"));
  }
}

TEST_F(Machine, TheRemovalHookRunsWhenTheMarkChangesAndOnlyThen) {
  const auto port = Vek::make<Port>("a");
  parent->portIs(port);
  takeLog();

  parent->vekDoZombieReactors(true);
  // The mark is already set, so the hook does not run again, and a marked reactor misses the speed
  // that follows.
  parent->vekDoZombieReactors(true);
  port->speedIs(1);
  EXPECT_THAT(takeLog(), ElementsAre("delete a"));

  parent->vekDoZombieReactors(false);
  port->speedIs(2);
  // Clearing the mark is a change too, hence the second delete; speed 1 is not made up for.
  EXPECT_THAT(takeLog(), ElementsAre("delete a", "speed a"));

  parent = nullptr;
  EXPECT_THAT(takeLog(), ElementsAre("delete a", "destructor"));
}

TEST(Teardown, AHandleThatWouldOutliveItsObjectIsFatal) {
  Clinging::destroyed = 0;
  const auto dropWatched = [](bool keeps) {
    // Declared outside the object, so a handle moved here would outlive it.
    Vek::Ptr<Clinging> kept;
    Vek::make<Clinging>(kept, keeps)->portIs(Vek::make<Port>("a"));
  };
  dropWatched(false);
  EXPECT_EQ(Clinging::destroyed, 1) << "a handle that comes and goes starts no second teardown";
  EXPECT_DEATH(dropWatched(true), "Assertion failed: references_ == 1");
}

TEST(Assertion, IsFatalAndNamesItsCondition) {
  const int answer = 41;
  EXPECT_DEATH(VEK_ASSERT(answer == 42), "answer == 42");
}

}  // namespace
}  // namespace Fixtures
