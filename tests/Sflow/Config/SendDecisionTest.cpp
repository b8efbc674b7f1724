/*
 * Checks how a VRF's source addresses are chosen and when it is told to send. The IPv4 source is
 * the address of the named interface, or the switch address when that interface has none; the IPv6
 * source comes from the interface alone. Sending takes a source and a resolved collector of one
 * family, and for IPv4 also a VRF that is active or the default one and that holds the interface.
 * A table covers the combinations, and the later tests change interfaces, VRFs and settings under
 * a running machine.
 */
#include "tests/Sflow/Config/ConfiguredSwitch.h"

namespace Sflow {
namespace {

using Ip::VrfState;
using testing::ElementsAre;

const Pexon::IntfId loopback0("Loopback0");
const Pexon::IntfId loopback1("Loopback1");
constexpr auto collector4 = "192.0.2.1";
constexpr auto collector6 = "2001:db8::1";

Pexon::Ip6AddrWithMask withMask(const char* address) { return {Pexon::Ip6Addr(address), 64}; }

struct AddressedSwitch : ConfiguredSwitch {
  AddressedSwitch() { start(); }

  /// Returns the interface's L3 status.
  auto addIpv4(Pexon::IntfId intf, const L3::VrfName& vrf, const char* address) {
    // The VRF lives in the L3 status and the address in the IP status, both set before the
    // interface is published. The L3 status is returned because moving the interface to another
    // VRF goes through it.
    auto l3Status = Vek::make<L3::Intf::Status>(intf.stringValue());
    l3Status->vrfIs(vrf);
    const auto ipIntf = Vek::make<Ip::IpIntfStatus>(intf, l3Status);
    ipIntf->activeAddrWithMaskIs({Pexon::IpAddr(address), 32});
    ipStatus->ipIntfStatusIs(intf, ipIntf);
    return l3Status;
  }

  auto addIpv6(Pexon::IntfId intf, const char* address) {
    // There is no L3 status here, so an IPv6 source is accepted without a VRF to compare.
    auto ip6Intf = Vek::make<Ip6::IntfStatus>(intf, nullptr);
    ip6Intf->addrIs(withMask(address), true);
    ip6Status->intfIs(intf, ip6Intf);
    return ip6Intf;
  }

  auto addVrf(const L3::VrfName& vrf, VrfState state) {
    auto local = Vek::make<Ip::VrfStatusLocal>(vrf);
    local->stateIs(state);
    vrfs->vrfIs(vrf, local);
    return local;
  }

  /// The VRF's source addresses, and "send" if it is to.
  std::string decision(const L3::VrfName& vrf) const {
    const SflowVrfStatus& entry = *status->sflowVrfStatus(vrf);
    return entry.srcIpAddr().stringValue() + ' ' + entry.srcIp6Addr().stringValue() +
           (entry.sendSflowDatagrams() ? " send" : "");
  }
};

TEST(SendDecision, NeedsASourceAndACollectorOfOneFamilyAndForIpv4AValidVrf) {
  const struct {
    const char* vrf = "default";
    // Empty means that the VRF has no state: enough for "default", while "red" then cannot send
    // over IPv4.
    std::optional<VrfState> state = std::nullopt;
    const char* switchIpAddr = "10.0.0.1";
    const char* srcIntfName = "Loopback0";
    const char* intfVrf = "default";
    const char* intfIpv4 = nullptr;
    // A link-local address such as fe80::1 is passed over, leaving the source at ::.
    const char* intfIpv6 = nullptr;
    const char* collector = collector4;
    const char* decision;
  } cases[] = {
      {.srcIntfName = "", .decision = "10.0.0.1 :: send"},
      {.srcIntfName = "no such thing", .intfIpv4 = "10.0.0.2", .decision = "10.0.0.1 :: send"},
      {.collector = "unknown", .decision = "10.0.0.1 ::"},
      {.collector = collector6, .decision = "10.0.0.1 ::"},
      {.switchIpAddr = "0.0.0.0", .decision = "0.0.0.0 ::"},
      {.switchIpAddr = "224.0.0.1", .decision = "224.0.0.1 ::"},
      {.intfIpv4 = "10.0.0.2", .decision = "10.0.0.2 :: send"},
      {.intfIpv4 = "0.0.0.0", .decision = "0.0.0.0 ::"},
      {.intfVrf = "red", .intfIpv4 = "10.0.0.2", .decision = "10.0.0.2 ::"},
      {.vrf = "red", .decision = "10.0.0.1 ::"},
      {.vrf = "red", .state = VrfState::inactive, .decision = "10.0.0.1 ::"},
      {.vrf = "red", .state = VrfState::active, .decision = "10.0.0.1 :: send"},
      {.vrf = "red", .state = VrfState::active, .intfIpv4 = "10.0.0.2", .decision = "10.0.0.2 ::"},
      {.vrf = "red", .intfVrf = "red", .intfIpv4 = "10.0.0.2", .decision = "10.0.0.2 ::"},
      {.vrf = "red",
       .intfIpv6 = "fd00::1",
       .collector = collector6,
       .decision = "10.0.0.1 fd00::1 send"},
      {.vrf = "red", .intfIpv6 = "fd00::1", .decision = "10.0.0.1 fd00::1"},
      {.intfIpv6 = "fe80::1", .collector = collector6, .decision = "10.0.0.1 ::"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    AddressedSwitch device;
    const auto settings = device.configureVrf(row.vrf, {row.collector});
    settings->srcIntfNameIs(row.srcIntfName);
    settings->switchIpAddrIs(Pexon::IpAddr(row.switchIpAddr));
    if (row.state) device.addVrf(row.vrf, *row.state);
    if (row.intfIpv4) device.addIpv4(loopback0, row.intfVrf, row.intfIpv4);
    if (row.intfIpv6) device.addIpv6(loopback0, row.intfIpv6);
    EXPECT_EQ(device.decision(row.vrf), row.decision) << "change by change";

    // A new status keeps the second machine from inheriting the first one's choice, so the result
    // comes from the inputs alone.
    device.status = Vek::make<LocalStatus>("localStatus");
    device.start();
    EXPECT_EQ(device.decision(row.vrf), row.decision) << "at start-up";
  }
}

/// A VRF that sends from Loopback0, to a collector of each family.
struct SourceInterface : testing::Test, AddressedSwitch {
  // Runs after the members below are initialised, so the collectors, the VRF's state and the
  // address exist when the interface is named.
  SourceInterface() { settings->srcIntfNameIs("Loopback0"); }

  Vek::Ptr<SflowVrfConfig> settings = configureVrf("red", {collector4, collector6});
  Vek::Ptr<Ip::VrfStatusLocal> red = addVrf("red", VrfState::active);
  Vek::Ptr<L3::Intf::Status> l3Status = addIpv4(loopback0, "red", "10.0.0.1");
};

TEST_F(SourceInterface, ItsAddressItsVrfAndTheVrfsStateAreFollowed) {
  ipStatus->ipIntfStatus(loopback0)->activeAddrWithMaskIs({Pexon::IpAddr("10.0.0.2"), 24});
  EXPECT_EQ(decision("red"), "10.0.0.2 :: send");
  l3Status->vrfIs("blue");
  EXPECT_EQ(decision("red"), "10.0.0.2 ::");

  const auto otherL3Status = addIpv4(loopback1, "blue", "10.0.1.1");
  settings->srcIntfNameIs("Loopback1");
  // Changed after the new interface is named, to show that its L3 status is the one followed.
  otherL3Status->vrfIs("red");
  EXPECT_EQ(decision("red"), "10.0.1.1 :: send");

  red->stateIs(VrfState::inactive);
  EXPECT_EQ(decision("red"), "10.0.1.1 ::");
  addVrf("red", VrfState::active);
  EXPECT_EQ(decision("red"), "10.0.1.1 :: send");
  vrfs->vrfDel("red");
  // With the interface's address gone the switch address is used, and these settings leave it at
  // 0.0.0.0.
  ipStatus->ipIntfStatusDel(loopback1);
  EXPECT_EQ(decision("red"), "0.0.0.0 ::");
}

TEST_F(SourceInterface, SettingsPutInPlaceOfOthersAreFollowedAndTheirsAlone) {
  const auto replaced = settings;
  settings = Vek::make<SflowVrfConfig>("red");
  settings->collectorHostAndPortIs("192.0.2.9", {"192.0.2.9", 9999});
  settings->switchIpAddrIs(Pexon::IpAddr("10.0.0.9"));
  config->sflowVrfConfigIs("red", settings);
  EXPECT_THAT(collectors("red"), ElementsAre("192.0.2.9:9999"));
  EXPECT_EQ(decision("red"), "10.0.0.9 :: send");

  replaced->collectorHostAndPortIs("192.0.2.7", {"192.0.2.7", sflowPort});
  settings->switchIpAddrIs(Pexon::IpAddr("10.0.0.8"));
  EXPECT_EQ(decision("red"), "10.0.0.8 :: send");
  settings->srcIntfNameIs("Loopback0");
  EXPECT_EQ(decision("red"), "10.0.0.1 :: send");
  settings->collectorHostAndPortDel("192.0.2.9");
  EXPECT_THAT(collectors("red"), testing::IsEmpty());
  EXPECT_EQ(decision("red"), "10.0.0.1 ::");
}

TEST_F(SourceInterface, AnIpv6ChoiceStandsWhileTheInterfaceHasIt) {
  const auto ip6Intf = addIpv6(loopback0, "fd00::5");
  // None of these displaces fd00::5, though fd00::1 is lower. Once the choice is gone, fd00::1 is
  // taken: fd00::9 is higher, and the IPv4-mapped address is passed over although it is the
  // lowest.
  for (const char* address : {"::ffff:10.0.0.1", "fd00::1", "fd00::9"}) {
    ip6Intf->addrIs(withMask(address), true);
  }
  EXPECT_EQ(decision("red"), "10.0.0.1 fd00::5 send");
  ip6Intf->addrDel(withMask("fd00::5"));
  EXPECT_EQ(decision("red"), "10.0.0.1 fd00::1 send");
  ip6Status->intfDel(loopback0);
  EXPECT_EQ(decision("red"), "10.0.0.1 :: send");
}

TEST_F(SourceInterface, Ipv4IsWeighedOnlyWhenIpv6CannotSend) {
  const auto ip6Intf = addIpv6(loopback0, "fd00::1");
  Testing::TraceCapture traces("SflowSm/7");
  // Loopback0's address outranks this one, so the write changes no result and serves to make the
  // machine decide again.
  settings->switchIpAddrIs(Pexon::IpAddr("10.9.9.9"));
  EXPECT_THAT(traces.take(),
              ElementsAre("Updating IPv4 Addr to 10.0.0.1", "Updating IPv6 Addr to fd00::1",
                          "src fd00::1, num_ipv6_dst 1, sendSflowDatagrams 1",
                          "Updating sendSflowDatagrams to 1"));

  // Without an IPv6 source the first weighing gives 0, so a line for IPv4 follows.
  ip6Intf->addrDel(withMask("fd00::1"));
  EXPECT_THAT(traces.take(),
              ElementsAre("Updating IPv4 Addr to 10.0.0.1", "Updating IPv6 Addr to ::",
                          "src ::, num_ipv6_dst 1, sendSflowDatagrams 0",
                          "src 10.0.0.1, num_ipv4_dst 1, validVrf 1, sendSflowDatagrams 1",
                          "Updating sendSflowDatagrams to 1"));
}

TEST_F(SourceInterface, AChangeMadeFromInsideAWriteIsNotOverwritten) {
  // Names another interface from within the machine's write of the IPv4 source, so that a second
  // decision is made while the first is unfinished.
  struct Meddler : Vek::Observer<const SflowVrfStatus> {
    using Observer::Observer;
    void onSrcIpAddr() override { settings->srcIntfNameIs("Loopback2"); }
    Vek::Ptr<SflowVrfConfig> settings;
  } meddler(status->sflowVrfStatus("red"));
  meddler.settings = settings;
  addIpv4(loopback1, "red", "10.0.1.1");
  addIpv6(loopback1, "fd00::1");
  const auto lastL3Status = addIpv4(Pexon::IntfId("Loopback2"), "blue", "10.0.2.1");

  settings->srcIntfNameIs("Loopback1");
  EXPECT_EQ(decision("red"), "10.0.2.1 ::");
  // Shows that the nested decision also left the machine watching Loopback2's L3 status.
  lastL3Status->vrfIs("red");
  EXPECT_EQ(decision("red"), "10.0.2.1 :: send");
}

}  // namespace
}  // namespace Sflow
