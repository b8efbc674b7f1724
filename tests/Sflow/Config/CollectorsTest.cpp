/*
 * Checks which collector addresses a VRF's status holds after names are resolved and after
 * settings change. The first test starts a machine with one answer for the name, swaps the answer,
 * lets one resolution interval pass and compares the collectors, the traces and the send flag. The
 * second changes the settings directly and reads the status without moving the clock.
 */
#include "tests/Sflow/Config/ConfiguredSwitch.h"

namespace Sflow {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Texts = std::vector<std::string>;

TEST(Collectors, EachOutcomeOfResolvingANameAgain) {
  const char* const unknown = "not an address";
  const struct {
    const char* before;
    const char* after;
    Texts collectors;
    Texts traces;
  } cases[] = {
      {unknown, unknown, {}, {"Hostname: c was not resolved"}},
      {"192.0.2.1", unknown, {"192.0.2.1:6343"}, {"Hostname: c was not resolved"}},
      {"192.0.2.1", "192.0.2.1", {"192.0.2.1:6343"}, {}},
      {"2001:db8::1", "2001:db8::1", {"[2001:db8::1]:6343"}, {}},
      {"192.0.2.1", "192.0.2.2", {"192.0.2.2:6343"}, {"Updating Ip Addr for c with 192.0.2.2"}},
      {"192.0.2.1", "224.0.0.1", {}, {"Deleting Ip Addr for c with 224.0.0.1"}},
      {"2001:db8::1", "ff02::1", {}, {"Deleting Ipv6 Addr for c with ff02::1"}},
      // Nothing sent to "this network" gets anywhere.
      {"192.0.2.1", "0.0.0.5", {}, {"Deleting Ip Addr for c with 0.0.0.5"}},
      // The name moves to the other family.
      {"192.0.2.1", "::1", {"[::1]:6343"}, {"Updating Ipv6 Addr for c with ::1"}},
      {"2001:db8::1", "192.0.2.1", {"192.0.2.1:6343"}, {"Updating Ip Addr for c with 192.0.2.1"}},
      {"192.0.2.1", "::", {}, {"Deleting Ipv6 Addr for c with ::"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.before) + " then " + row.after);
    ConfiguredSwitch device;
    device.system.hosts["c"] = row.before;
    // The VRF gets an IPv4 source address and no IPv6 one, so a collector at [::1]:6343 is listed
    // yet does not make it send. That is why the last check looks at the IPv4 collectors alone.
    device.configureVrf(L3::defaultVrf, {"c"})->switchIpAddrIs(Pexon::IpAddr("10.0.0.1"));
    device.start();

    Testing::TraceCapture traces("SflowSm/6");
    device.system.hosts["c"] = row.after;
    // The interval is read from the machine because it depends on whether a collector has an
    // address: 10 or 300 seconds.
    device.system.advance(device.machine->resolutionInterval());
    EXPECT_EQ(device.collectors(), row.collectors);
    EXPECT_EQ(traces.take(), row.traces);
    const auto& vrf = *device.status->sflowVrfStatus(L3::defaultVrf);
    EXPECT_EQ(vrf.sendSflowDatagrams(), !vrf.collectorIpAndPort().empty());
  }
}

TEST(Collectors, AChangedSettingTakesEffectAtOnce) {
  ConfiguredSwitch device;
  const auto settings = device.configureVrf(L3::defaultVrf, {"192.0.2.1"});
  settings->switchIpAddrIs(Pexon::IpAddr("10.0.0.1"));
  device.start();
  const auto vrf = device.status->sflowVrfStatus(L3::defaultVrf);

  // The host text is the key, so this changes the first collector's port instead of adding a
  // second entry.
  settings->collectorHostAndPortIs("192.0.2.1", {"192.0.2.1", 9999});
  settings->collectorHostAndPortIs("2001:db8::1", {"2001:db8::1", 1});
  EXPECT_THAT(device.collectors(), ElementsAre("192.0.2.1:9999", "[2001:db8::1]:1"));
  EXPECT_TRUE(vrf->sendSflowDatagrams());

  // An empty value under a key counts as no collector, just as a deleted key does.
  settings->collectorHostAndPortIs("2001:db8::1", {});
  settings->collectorHostAndPortDel("192.0.2.1");
  EXPECT_THAT(device.collectors(), IsEmpty());
  EXPECT_FALSE(vrf->sendSflowDatagrams());
}

}  // namespace
}  // namespace Sflow
