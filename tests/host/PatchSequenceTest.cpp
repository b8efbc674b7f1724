#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/host/ModelText.h"

namespace Host {
namespace {

using Json = nlohmann::json;

/// Places in the state, each with values for it. `A|B` in a place stands for either.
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

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

struct PatchSequence : testing::Test {
  auto pick(const auto& range) { return std::next(range.begin(), random() % range.size()); }

  /// Sets a few places, or now and then removes one or something that holds it.
  Json randomPatch() {
    Json patch = Json::object();
    for (size_t count = 1 + random() % 3; count > 0; --count) {
      const auto choice = pick(places);
      Json value = *pick(*choice);
      std::string place;
      for (const std::string& step : split(choice.key().substr(1), '/')) {
        place += '/' + *pick(split(step, '|'));
        if (random() % 14 != 0) continue;
        value = nullptr;
        break;
      }
      patch[Json::json_pointer(place)] = value;
    }
    return patch;
  }

  static bool accepts(Switch& host, const Json& patch) {
    try {
      host.patch(patch.dump());
      return true;
    } catch (const Refusal&) {
      return false;
    }
  }

  const Json places = Json::parse(choices);
  std::mt19937 random{1};
};

TEST_F(PatchSequence, EndsAsItsMergedDocumentLoads) {
  const std::vector<std::string> addresses = {"10.0.0.1", "10.0.0.2", "10.0.0.7",
                                              "9.9.9.9",  "fc00::1",  "fc00::7"};
  Switch patched;
  Json document = Json::object();
  int accepted = 0;
  for (int round = 0; round < 2000; ++round) {
    const Json patch = randomPatch();
    Json merged = document;
    merged.merge_patch(patch);
    SCOPED_TRACE(document.dump() + " patched by " + patch.dump());

    Switch loaded;
    const bool sound = accepts(loaded, merged);
    ASSERT_EQ(accepts(patched, patch), sound);
    if (!sound) continue;
    ASSERT_TRUE(patched.state() == loaded.state());
    ASSERT_EQ(Testing::modelText(patched.models(), addresses),
              Testing::modelText(loaded.models(), addresses));
    document = merged;
    ++accepted;
  }
  EXPECT_GT(accepted, 1000);
}

}  // namespace
}  // namespace Host
