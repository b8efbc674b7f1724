/*
 * Checks the order and content of the status line's JSON, built from a status filled by hand.
 */
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "host/StatusReport.h"

namespace Host {
namespace {

TEST(StatusReport, VrfsAndCollectorsKeepTheirOrderAndANameInBothFamiliesItsPlace) {
  const auto status = Vek::make<Sflow::Status>("status");
  const auto hwConfig = Vek::make<Sflow::HwConfig>();
  // Not in alphabetical order, so that the sorted result cannot come from insertion.
  for (const char* name : {"red", "blue", "default"}) status->sflowVrfStatusIs(L3::VrfName(name));
  const auto& red = status->sflowVrfStatus(L3::VrfName("red"));
  red->collectorIpAndPortIs("c", {Pexon::IpAddr("192.0.2.3"), 3});
  red->collectorIpAndPortIs("a", {Pexon::IpAddr("192.0.2.1"), 1});
  red->collectorIp6AndPortIs("d", {Pexon::Ip6Addr("2001:db8::4"), 4});
  red->collectorIp6AndPortIs("b", {Pexon::Ip6Addr("2001:db8::2"), 2});
  // For a moment, as the agent moves a name to the other family.
  red->collectorIp6AndPortIs("a", {Pexon::Ip6Addr("2001:db8::1"), 1});

  // An ordered_json keeps keys as the text has them; plain json would sort them and hide a wrong
  // order.
  const auto vrfs = nlohmann::ordered_json::parse(statusLine(*status, *hwConfig))["status"]["vrfs"];
  std::vector<std::string> names;
  for (const auto& [name, vrf] : vrfs.items()) names.push_back(name);
  EXPECT_THAT(names, testing::ElementsAre("blue", "default", "red"));
  // IPv4 names come first, then IPv6. The name a is in both, so it stays in its IPv4 place but
  // shows its IPv6 address.
  EXPECT_EQ(vrfs["red"]["collectors"].dump(),
            R"({"a":"[2001:db8::1]:1","c":"192.0.2.3:3","b":"[2001:db8::2]:2",)"
            R"("d":"[2001:db8::4]:4"})");
  // Unset values are written out, not left away.
  EXPECT_EQ(vrfs["blue"].dump(), R"({"srcIpAddr":"0.0.0.0","srcIp6Addr":"::","collectors":{},)"
                                 R"("sendSflowDatagrams":false,"sendingSflowDatagrams":false})");
}

}  // namespace
}  // namespace Host
