/*
 * Drives the manager and the directories it reads on a simulated system, and checks which ports
 * get an object for reading frames and which frames come out of it. A case changes the directories
 * or drops a party, then lets the loop settle and compares the logged additions and removals.
 * Frames go into a fed source and are collected by a recorder observing the port's object. Changes
 * made between two runs of the loop are seen by the manager as one pass, which several cases rely
 * on.
 */
#include <gmock/gmock.h>

#include "PacketAccess/EthDevPamManager.h"
#include "PacketAccess/FedSource.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/FrameRecorder.h"
#include "tests/Support/SimulatedSystem.h"

namespace Interface {
namespace {

using Pexon::IntfId;
using testing::ElementsAre;
using Testing::FrameRecorder;
using testing::IsEmpty;

const IntfId et1("Ethernet1");
const IntfId po1("Port-Channel1");
const IntfId vlan1("Vlan1");

// Looks the port up at the time of the call, so a removal logs "-" because the collection no
// longer has the object by then. A replacement shows as "-" followed by "+".
struct PamLog : Vek::Observer<const EthDevPamCollection> {
  using Observer::Observer;
  void onIntfPam(IntfId intf) override {
    changes.push_back((notifier()->intfPam(intf) ? "+" : "-") + intf.stringValue());
  }
  std::vector<std::string> changes;
};

class EthDevPamManagerTest : public testing::Test {
 protected:
  // The limit of 4 is what splits ten frames into batches of 4, 4 and 2 in the last case.
  EthDevPamManagerTest() { manager->socketReadLimitIs(4); }

  Vek::Ptr<Pexon::FedSource> addPort(IntfId intf) {
    const auto source = Vek::make<Pexon::FedSource>();
    const auto status = Vek::make<IntfStatus>(intf);
    status->frameSourceIs(source);
    all->intfStatusIs(intf, status);
    return source;
  }

  // Runs what is due now, then empties the log, so that a call reports just the changes since the
  // one before.
  std::vector<std::string> settledChanges() {
    system.advance(0);
    return std::exchange(log.changes, {});
  }

  // Throws away the "+Ethernet1" that starting logs, so a case sees its own changes alone.
  Vek::Ptr<Pexon::EthDevPam> startEt1() {
    desired->intfDesiredIs(et1, true);
    manager->configuredIs(true);
    settledChanges();
    return pam(et1);
  }

  Vek::Ptr<Pexon::EthDevPam> pam(IntfId intf) {
    return Vek::dynamicCast<Pexon::EthDevPam>(pams->intfPam(intf));
  }

  Testing::SimulatedSystem system;
  Vek::Ptr<AllIntfStatusDir> all = Vek::make<AllIntfStatusDir>();
  // Needs the directory above it, since addPort() stores the port's status there while the members
  // are being initialised.
  Vek::Ptr<Pexon::FedSource> et1Source = addPort(et1);
  Vek::Ptr<DeviceIntfStatusDir> devices = Vek::make<DeviceIntfStatusDir>();
  Vek::Ptr<PamDesiredIntfDir> desired = Vek::make<PamDesiredIntfDir>();
  Vek::Ptr<EthDevPamCollection> pams = Vek::make<EthDevPamCollection>();
  Vek::Ptr<LagLocalDeviceIntfStatusManager> lister =
      LagLocalDeviceIntfStatusManager::LagLocalDeviceIntfStatusManagerIs({}, all, {}, devices, {});
  Vek::Ptr<EthDevPamManager> manager = EthDevPamManager::EthDevPamManagerIs(desired, pams, devices);
  PamLog log{pams};
  const Testing::Frame frame = Testing::patternFrame(72);
};

TEST_F(EthDevPamManagerTest, PublishesRequestedPortsOnceConfiguredAndNothingAfterItGoes) {
  // These two have a status but no frame source. The VLAN interface is requested like the others
  // and still never gets an object.
  for (const IntfId intf : {po1, vlan1}) all->intfStatusIs(intf, Vek::make<IntfStatus>(intf));
  for (const IntfId intf : {et1, po1, vlan1}) desired->intfDesiredIs(intf, true);
  EXPECT_THAT(settledChanges(), IsEmpty());

  manager->configuredIs(true);
  EXPECT_THAT(settledChanges(), ElementsAre("+Ethernet1", "+Port-Channel1"));
  EXPECT_TRUE(pam(po1)->enabled());
  // With every object made, no retry may be left on a timer.
  EXPECT_EQ(Vek::eventLoop().nextWakeUp(), Vek::never);

  manager = nullptr;
  // Reads the log without running the loop: the removals must happen while the manager is being
  // destroyed.
  EXPECT_THAT(log.changes, ElementsAre("-Ethernet1", "-Port-Channel1"));
  manager = EthDevPamManager::EthDevPamManagerIs(desired, pams, devices);
  manager->configuredIs(true);
  settledChanges();
  EXPECT_EQ(pams->intfPam().size(), 2U);

  lister = nullptr;
  // The requests still stand, but without the lister the ports are no longer there to be read.
  EXPECT_THAT(settledChanges(), ElementsAre("-Ethernet1", "-Port-Channel1"));
}

TEST_F(EthDevPamManagerTest, ARequestRenewedInOnePassGivesANewObjectThatTheOldCannotDisturb) {
  auto old = startEt1();
  desired->intfDesiredDel(et1);
  desired->intfDesiredIs(et1, true);
  EXPECT_THAT(settledChanges(), ElementsAre("-Ethernet1", "+Ethernet1"));

  // The old object lives until here, beyond the making of its successor on the same source. Its
  // end must not cut the new one off, which the frame offered next shows.
  old = nullptr;
  FrameRecorder recorder(pam(et1));
  et1Source->offer(frame);
  EXPECT_THAT(recorder.frames, ElementsAre(frame));
}

TEST_F(EthDevPamManagerTest, APortThatComesBackInOnePassIsReadFromItsNewSource) {
  startEt1();
  all->intfStatusDel(et1);
  const auto newSource = addPort(et1);
  EXPECT_THAT(settledChanges(), ElementsAre("-Ethernet1", "+Ethernet1"));

  FrameRecorder recorder(pam(et1));
  // This frame is 99 bytes long and the expected one 72, so a frame read from the old source would
  // show in the recorder.
  et1Source->offer(Testing::patternFrame(99));
  newSource->offer(frame);
  EXPECT_THAT(recorder.frames, ElementsAre(frame));
}

TEST_F(EthDevPamManagerTest, PortsWhoseObjectsCannotBeMadeGetThemOnceThereIsMemoryAgain) {
  addPort(po1);
  for (const IntfId intf : {et1, po1}) desired->intfDesiredIs(intf, true);
  manager->configuredIs(true);
  // Refuses exactly the allocations of the port objects' size. The first pass and the retry a
  // second later both fail; the retry after the rule is lifted makes both objects.
  Testing::allocationRuleIs([](size_t bytes) { return bytes == sizeof(Pexon::EthDevPam); });
  EXPECT_THAT(settledChanges(), IsEmpty());
  system.advance(1);
  EXPECT_THAT(settledChanges(), IsEmpty());
  Testing::allocationRuleIs(nullptr);
  system.advance(1);
  EXPECT_THAT(settledChanges(), ElementsAre("+Ethernet1", "+Port-Channel1"));
  EXPECT_TRUE(pam(et1)->enabled());
  EXPECT_TRUE(pam(po1)->enabled());
}

TEST_F(EthDevPamManagerTest, FedFramesComeInBatchesAndAreLostWhenUnreadOrDisabled) {
  const std::vector<Pexon::FrameView> ten(10, Pexon::ByteView(frame));
  startEt1();
  // Of the thirty frames offered in this case ten arrive: these come before there is a reader, and
  // the next ten while the object is disabled.
  et1Source->offer(ten);

  FrameRecorder recorder(pam(et1));
  EXPECT_EQ(pam(et1)->rxPktBulk(), -1);
  pam(et1)->enabledIs(false);
  et1Source->offer(ten);
  pam(et1)->enabledIs(true);
  et1Source->offer(ten);
  EXPECT_THAT(recorder.batches, ElementsAre(4, 4, 2));
  EXPECT_FALSE(pam(et1)->savedPacket(0));
}

}  // namespace
}  // namespace Interface
