/*
 * Checks the roll-up of the per-VRF sending flags into the two status-wide ones. An observer logs
 * the changes of those, so the tests compare the order of the writes and also see where no change
 * was due. Entries are added, altered, replaced and removed in the status, and the machine works
 * from these events.
 */
#include <gmock/gmock.h>

#include "Sflow/Control/SendingDatagramsSm.h"

namespace Sflow {
namespace {

using testing::ElementsAre;

/// Records the changes of the status-wide flags, in order.
struct FlagLog : Vek::Observer<const Status> {
  using Observer::Observer;
  void onSendSflowDatagrams() override {
    changes.emplace_back(notifier()->sendSflowDatagrams() ? "send" : "!send");
  }
  void onSendingSflowDatagrams() override {
    changes.emplace_back(notifier()->sendingSflowDatagrams() ? "sending" : "!sending");
  }
  std::vector<std::string> take() { return std::exchange(changes, {}); }

  std::vector<std::string> changes;
};

struct SendingRollUp : testing::Test {
  Vek::Ptr<SflowVrfStatus> sendingEntry(const L3::VrfName& vrf) {
    auto entry = Vek::make<SflowVrfStatus>(vrf);
    // Both flags are set before the entry is placed, so the machine meets them together.
    entry->sendSflowDatagramsIs(true);
    entry->sendingSflowDatagramsIs(true);
    status->sflowVrfStatusIs(vrf, entry);
    return entry;
  }

  Vek::Ptr<Status> status = Vek::make<LocalStatus>("localStatus");
  // Declared after the status, which it needs when it is constructed.
  FlagLog log{status};
};

TEST_F(SendingRollUp, EachFlagIsSetWhileAnyVrfHasIt) {
  const auto red = sendingEntry("red");
  const auto machine = sendingDatagramsSmFactory(status);
  EXPECT_THAT(log.take(), ElementsAre("send", "sending"));

  const auto blue = status->sflowVrfStatusIs("blue");
  blue->sendSflowDatagramsIs(true);
  // Blue still has this flag, so no change is logged for it; the other one was red's alone.
  red->sendSflowDatagramsIs(false);
  red->sendingSflowDatagramsIs(false);
  EXPECT_THAT(log.take(), ElementsAre("!sending"));

  blue->sendSflowDatagramsIs(false);
  EXPECT_THAT(log.take(), ElementsAre("!send"));
}

TEST_F(SendingRollUp, SendingSettlesFirstWhenAnEntryOrTheMachineGoes) {
  auto machine = sendingDatagramsSmFactory(status);
  // The machine's own removal comes last, since the other two need it to react.
  const std::function<void()> removals[] = {
      [&] { status->sflowVrfStatusDel("red"); },
      [&] { status->sflowVrfStatusIs("red", Vek::make<SflowVrfStatus>("red")); },
      [&] { machine = nullptr; },
  };
  for (const auto& remove : removals) {
    sendingEntry("red");
    log.take();
    remove();
    EXPECT_THAT(log.take(), ElementsAre("!sending", "!send"));
  }
}

TEST_F(SendingRollUp, AnotherWritersValueStandsUntilTheNextVrfEvent) {
  // The machine's start leaves this value alone while there are no entries; adding one, even a
  // blank one, makes the machine compute it anew.
  status->sendSflowDatagramsIs(true);
  const auto machine = sendingDatagramsSmFactory(status);
  EXPECT_TRUE(status->sendSflowDatagrams());
  status->sflowVrfStatusIs("red");
  EXPECT_FALSE(status->sendSflowDatagrams());
}

}  // namespace
}  // namespace Sflow
