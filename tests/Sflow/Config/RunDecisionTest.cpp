/*
 * Checks which interfaces are put on the run lists for sampling and for polling. A table goes
 * through combinations of link, setting, name, forwarding model and LAG membership, each reached
 * once by single changes and once by a machine starting on the finished state. The later tests
 * follow an interface through replacement, removal and moves between LAGs, where the order of
 * events matters.
 */
#include <algorithm>
#include <iterator>

#include "tests/Sflow/Config/ConfiguredSwitch.h"

namespace Sflow {
namespace {

using Interface::ForwardingModel;
using Interface::LinkStatus;
using testing::ElementsAre;

const Pexon::IntfId port1("Ethernet1");
const Pexon::IntfId lag1("Port-Channel1");
const Pexon::IntfId lag2("Port-Channel2");

TEST(RunDecision, FollowsLinkSettingKindForwardingModelAndMembership) {
  // The defaults describe a bridged port that is up, so a row names just what differs from it.
  const struct {
    const char* intf = "Ethernet1";
    LinkStatus link = LinkStatus::up;
    // Empty means no setting at all; an entry of false has the same result.
    std::optional<bool> disabled = std::nullopt;
    ForwardingModel model = ForwardingModel::bridged;
    bool member = false;
    const char* runs;
  } cases[] = {
      {.runs = "sampled+polled"},
      {.model = ForwardingModel::routed, .member = true, .runs = "sampled+polled"},
      {.disabled = false, .runs = "sampled+polled"},
      {.disabled = true, .runs = ""},
      {.link = LinkStatus::down, .runs = ""},
      {.link = LinkStatus::unknown, .runs = ""},
      {.intf = "Management1", .runs = ""},
      {.model = ForwardingModel::dataLink, .runs = ""},
      {.model = ForwardingModel::dataLink, .member = true, .runs = "+polled"},
      {.model = ForwardingModel{-1}, .member = true, .runs = "+polled"},
      {.link = LinkStatus::down, .model = ForwardingModel::dataLink, .member = true, .runs = ""},
      {.disabled = true, .model = ForwardingModel::dataLink, .member = true, .runs = ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    const Pexon::IntfId intf(row.intf);
    ConfiguredSwitch device;
    device.start();
    // The port starts up and bridged and then changes step by step. For a data-link member, the
    // lists go from "sampled+polled" to empty and, once the LAG claims it, to "+polled".
    const auto port = device.addPort(intf);
    port->linkStatusIs(row.link);
    port->forwardingModelIs(row.model);
    if (row.disabled) device.config->disabledIntfIs(intf, *row.disabled);
    if (row.member) device.addLag(lag1)->memberIs(intf, true);
    EXPECT_EQ(device.runs(intf), row.runs) << "change by change";

    // Both lists are emptied so that the second check sees the new machine's own entries and not
    // those left by the first.
    device.hwConfig->runIntfDelAll();
    device.status->runIntfForPollingDelAll();
    device.start();
    EXPECT_EQ(device.runs(intf), row.runs) << "at start-up";
  }
}

struct Interfaces : testing::Test, ConfiguredSwitch {
  Interfaces() { start(); }
};

TEST_F(Interfaces, ALagIsDecidedLikeAPort) {
  const auto lag = addLag(lag1);
  EXPECT_EQ(runs(lag1), "sampled+polled");
  config->disabledIntfIs(lag1, true);
  EXPECT_EQ(runs(lag1), "");
  config->disabledIntfDel(lag1);
  EXPECT_EQ(runs(lag1), "sampled+polled");
  lag->linkStatusIs(LinkStatus::down);
  EXPECT_EQ(runs(lag1), "");
}

TEST_F(Interfaces, AReplacedStatusIsTheOnlyOneWatchedAndARemovedOneWithdraws) {
  const auto first = addPort(port1);
  Testing::TraceCapture traces("SflowSm/0-2");
  addPort(port1);
  // The first status is out of the directory now; if it were still watched, this would take the
  // port off the lists.
  first->linkStatusIs(LinkStatus::down);
  EXPECT_EQ(runs(port1), "sampled+polled");

  ports->intfStatusDel(port1);
  // No machine is left for the port, so the change decides nothing and just leaves the last trace
  // below.
  config->disabledIntfIs(port1, false);
  EXPECT_EQ(runs(port1), "");
  EXPECT_THAT(
      traces.take(),
      ElementsAre(
          "Replacing EthIntfStatusSm for phy intfEthernet1",
          "Creating EthIntfStatusSm for phy intf Ethernet1",
          "Ethernet1 is in runIntf & runIntfForPolling",
          "Deleting EthIntfStatusSm for phy intf Ethernet1",
          "Ethernet1 was not a member of phyInfStatusSm or of lagIntfStatusSm in ConfigSm"));
}

TEST_F(Interfaces, AMemberThatMovesStaysPolledWhenItsNewLagReportsFirst) {
  // A data-link port is polled only as a LAG member, so the polling list shows whether the
  // membership survived.
  addPort(port1, ForwardingModel::dataLink);
  const auto from = addLag(lag1);
  const auto to = addLag(lag2);
  Testing::TraceCapture traces("SflowSm/8");
  from->memberIs(port1, true);

  to->memberIs(port1, true);
  // This late removal must not erase the entry, which already names the second LAG; otherwise
  // polling would stop.
  from->memberDel(port1);
  EXPECT_EQ(membership->intfIdTable(port1), lag2);
  EXPECT_EQ(runs(port1), "+polled");

  to->memberDel(port1);
  EXPECT_TRUE(membership->intfIdTable(port1).empty());
  EXPECT_EQ(runs(port1), "");
  std::vector<std::string> memberTexts;
  std::ranges::copy_if(traces.take(), std::back_inserter(memberTexts),
                       [](const std::string& text) { return text.starts_with("LagMember "); });
  EXPECT_THAT(memberTexts, ElementsAre("LagMember added Ethernet1 to Lag Port-Channel1",
                                       "LagMember added Ethernet1 to Lag Port-Channel2",
                                       "LagMember removed Ethernet1 from Lag Port-Channel1",
                                       "LagMember removed Ethernet1 from Lag Port-Channel2"));
}

TEST_F(Interfaces, MembershipPrecedesThePortAndOutlivesTheLag) {
  // The membership is recorded before the port has a status and is used when the port comes.
  addLag(lag1)->memberIs(port1, true);
  addPort(port1, ForwardingModel::dataLink);
  // Removing the LAG withdraws the LAG itself but not the port's membership, so the port stays
  // polled.
  lags->intfStatusDel(lag1);
  EXPECT_EQ(runs(lag1), "");
  EXPECT_EQ(membership->intfIdTable(port1), lag1);
  EXPECT_EQ(runs(port1), "+polled");
}

}  // namespace
}  // namespace Sflow
