/*
 * Checks that a switch patched step by step ends up like a new switch that loads the merged
 * document at once. Each round draws a random patch, merges it into a copy of the document, and
 * gives the patch to the long-lived switch and the merged copy to a fresh one. Both must agree on
 * whether to accept, and after an accepted patch their states and the texts of their models must
 * be equal.
 */
#include <gtest/gtest.h>

#include "tests/Support/RandomPatches.h"
#include "tests/host/ModelText.h"

namespace Host {
namespace {

using Testing::accepts;
using Testing::Json;

/// Places in the state, each with values for it.
const char* const choices = R"({
  "/sflow/enabled": [true, false],
  "/sflow/disabledIntf": [["Ethernet1"], ["Ethernet2", "Ethernet9"]],
  "/sflow/vrfs/default|red/collectors/a|b": [1, 2],
  "/sflow/vrfs/default|red/srcIntfName": ["Vlan1"],
  "/interfaces/Ethernet1|Ethernet2|Port-Channel1|Port-Channel2/ifIndex": [1, 2, 3, 4, 5, 6],
  "/interfaces/Ethernet1|Port-Channel1": [
      {"framing": "hardware"}, {"mode": "routed", "blocked": true}, {"linkUp": false},
      {"counters": {"inOctets": 5}, "nativeVlan": 3}],
  "/interfaces/Ethernet1|Ethernet2/lag": ["Port-Channel1", "Port-Channel2"],
  "/interfaces/Ethernet1|Ethernet2/lacp": [{"actorState": 1}],
  "/interfaces/Ethernet1|Vlan1|Vlan2/ipv4": ["10.0.0.1/24", "10.0.0.2/24", "10.0.0.1/32"],
  "/interfaces/Vlan1|Vlan2/ipv6": [["fc00::1/64"], ["fc00::1/64", "fc00::2/64"]],
  "/interfaces/Vlan1|Vlan2/vrf": ["red", "default"],
  "/bridging/macTable/1|2/02:00:00:00:00:01|02:00:00:00:00:02": ["Ethernet1", "Port-Channel1"],
  "/bridging/vrrpVirtualMacs/Vlan1": [["02:00:00:00:00:01"], ["02:00:00:00:00:02"]],
  "/tunnelDecap": [["10.0.0.1"], ["10.0.0.2"]],
  "/vrfs/red": [{"netns": "a"}, {"netns": "b"}, {"netns": "a", "active": false}],
  "/vrfs/default|red/bgp": [{"as": 1}, {"export": false}],
  "/vrfs/default|red/neighbors/10.0.0.1|fc00::1": ["02:00:00:00:00:01", "02:00:00:00:00:02"],
  "/vrfs/default|red/routes/fc00::~164": [[{"address": "fc00::9", "interface": "Vlan1", "bgp": {}}]],
  "/vrfs/default|red/routes/10.0.0.0~124|10.0.0.1~132|0.0.0.0~10": [
      [], [{"address": "10.0.0.9", "interface": "Vlan2"}],
      [{"address": "10.0.0.9", "interface": "Vlan1", "bgp": {"asPath": [1], "communities": ["1:1"]}}],
      [{"address": "10.0.0.8", "interface": "Vlan1", "bgp": {"asPath": [1]}},
       {"address": "10.0.0.9", "interface": "Ethernet1"}],
      [{"address": "10.0.0.8", "interface": "Vlan1", "bgp": {"asPath": [1]}},
       {"address": "10.0.0.9", "interface": "Vlan2", "bgp": {"communities": ["1:1"]}}]]
})";

TEST(PatchSequence, EndsAsItsMergedDocumentLoads) {
  const std::vector<std::string> addresses = {"10.0.0.1", "10.0.0.2", "10.0.0.7",
                                              "9.9.9.9",  "fc00::1",  "fc00::7"};
  constexpr size_t removalOdds = 14;
  Testing::Dice dice(1);
  Testing::RandomPatches patches(dice, choices, removalOdds);
  // The namespaces do not exist, and every switch would say so.
  const auto quiet = [](const std::string& /*line*/) {};
  Switch patched(netnsFolder, quiet);
  Json document = Json::object();
  int accepted = 0;
  for (int round = 0; round < 2000; ++round) {
    const Json patch = patches.next();
    Json merged = document;
    // A null in a merge patch removes the member, so rounds can take things away as well as add
    // them.
    merged.merge_patch(patch);
    SCOPED_TRACE(document.dump() + " patched by " + patch.dump());

    Switch loaded(netnsFolder, quiet);
    const bool sound = accepts(loaded, merged);
    ASSERT_EQ(accepts(patched, patch), sound);
    // The document stays as it was, so anything that a refused patch left behind in the patched
    // switch shows up as a difference after the next accepted one.
    if (!sound) continue;
    ASSERT_TRUE(patched.state() == loaded.state());
    // Equal states are not enough: the models could still hold entries that an earlier patch
    // should have removed.
    ASSERT_EQ(Testing::modelText(patched.models(), addresses),
              Testing::modelText(loaded.models(), addresses));
    document = merged;
    ++accepted;
  }
  // Guards against a run made up mostly of refusals, which would compare little.
  EXPECT_GT(accepted, 1000);
}

}  // namespace
}  // namespace Host
