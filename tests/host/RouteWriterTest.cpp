/*
 * Checks which routes end up in the models, and that the records behind them are shared and go
 * when unused. The tests patch interfaces and routes into a switch, then read back the route that
 * an address finds and count the stored records. Patches build on one another within a test, so
 * the order of its steps matters.
 */
#include <gtest/gtest.h>

#include "tests/host/ModelText.h"

namespace Host {
namespace {

struct WrittenRoutes : testing::Test {
  WrittenRoutes() { interfaces(R"("Vlan10": {}, "Vlan20": {})"); }

  void interfaces(const std::string& members) {
    host.patch(R"({"interfaces": {)" + members + "}}");
  }
  void routes(const std::string& members) {
    host.patch(R"({"vrfs": {"default": {"routes": {)" + members + "}}}}");
  }
  std::string route(std::string_view address) const {
    return Testing::routeText(host.models(), "default", address);
  }

  /// How many FECs, attributes, attribute sets, resolved next hops, AS paths and community lists.
  std::vector<size_t> sizes() const {
    // The BGP records are kept by VRF, and these are the default VRF's; the FECs counted below
    // come from one table for the whole switch.
    const auto bgp = Vek::dynamicCast<Routing::Bgp::BgpAttrInfoStatus>(
        host.models().bgpAttrInfoStatusDir->entityRef("default"));
    return {host.models().forwardingStatus->fec().size(),
            bgp->bgpAttrInfo().size(),
            bgp->bgpAttrInfoSet().size(),
            bgp->resolvedNexthop().size(),
            bgp->asPathAttrInfo().size(),
            bgp->commListInfo().size()};
  }

  Switch host;
};

TEST_F(WrittenRoutes, EqualAttributesAreStoredOnceAndGoWithTheirLastRoute) {
  const std::string first = R"({"address": "10.0.0.2", "interface": "Vlan10",
      "bgp": {"asPath": [1, 2, [3, 4], 5], "communities": ["1:2"], "localPref": 100}})";
  const std::string second = R"({"address": "10.0.1.2", "interface": "Vlan20",
      "bgp": {"asPath": [1, 2, [3, 4], 5], "nexthop": "2001:db8::9"}})";
  // The first path is used by three routes and the second by one, with an equal AS path in both.
  routes(R"("1.0.0.0/8": [)" + first + R"(], "2.0.0.0/8": [)" + first + R"(], "3.0.0.0/8": [)" +
         first + ',' + second + R"(], "4.0.0.0/8": [])");

  // The community 1:2 is stored as one number, 1 * 65536 + 2 = 65538.
  const std::string firstText =
      " via 10.0.0.2 Vlan10 {10.0.0.2 path 1 2 (3 4) 5 communities 65538 pref 100}";
  EXPECT_EQ(route("3.1.1.1"), "3.0.0.0/8 bgp" + firstText +
                                  " via 10.0.1.2 Vlan20 {2001:db8::9 path 1 2 (3 4) 5 pref 0}");
  EXPECT_EQ(route("4.1.1.1"), "4.0.0.0/8 static");
  EXPECT_EQ(sizes(), (std::vector<size_t>{2, 2, 1, 2, 1, 1}));

  routes(R"("1.0.0.0/8": null, "3.0.0.0/8": null)");
  EXPECT_EQ(route("2.1.1.1"), "2.0.0.0/8 bgp" + firstText);
  // The attribute set and the resolved next hops went with the only route of two paths.
  EXPECT_EQ(sizes(), (std::vector<size_t>{1, 1, 0, 0, 1, 1}));

  // An empty list drops the paths but not the route, and that is enough to empty all six tables.
  routes(R"("2.0.0.0/8": [])");
  EXPECT_EQ(sizes(), std::vector<size_t>(6));
}

TEST_F(WrittenRoutes, AShadowedRouteReturnsWhenTheWinnerGoes) {
  interfaces(R"("Vlan20": {"ipv4": "10.0.0.2/24", "ipv6": ["fc00::1/64", "fc00::2/64"]},
                "Vlan10": {"ipv4": "10.0.0.1/24"}, "Loopback0": {"ipv4": "10.0.0.3/32"})");
  routes(R"("10.0.0.0/24": [{"address": "1.1.1.1", "interface": "Vlan20", "bgp": {}}])");
  EXPECT_EQ(route("10.0.0.3"), "10.0.0.3/32 cpu");
  // Three sources offer this prefix: Vlan10, Vlan20 and BGP.
  EXPECT_EQ(route("10.0.0.9"), "10.0.0.0/24 connected via 0.0.0.0 Vlan10");

  // Vlan20 keeps its IPv4 address, while its IPv6 list is replaced whole.
  interfaces(R"("Vlan10": null, "Vlan20": {"ipv6": ["fc00::2/64"]})");
  EXPECT_EQ(route("10.0.0.1"), "10.0.0.0/24 connected via 0.0.0.0 Vlan20");
  EXPECT_EQ(route("fc00::1"), "fc00::/64 connected via :: Vlan20");

  // Once Vlan20 has left, the BGP route is the last one for the prefix.
  host.patch(R"({"interfaces": {"Vlan20": {"vrf": "red"}}, "vrfs": {"red": {"netns": "red"}}})");
  EXPECT_EQ(route("10.0.0.2"), "10.0.0.0/24 bgp via 1.1.1.1 Vlan20 {1.1.1.1 path pref 0}");
  EXPECT_EQ(route("fc00::2"), "none");
  EXPECT_EQ(Testing::routeText(host.models(), "red", "10.0.0.2"), "10.0.0.2/32 cpu");
}

}  // namespace
}  // namespace Host
