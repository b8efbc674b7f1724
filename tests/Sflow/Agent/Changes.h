#pragma once

// What happens to the switch in the random test. A value that is listed twice comes twice as often,
// which keeps the agent at work most of the time.

#include <array>
#include <map>
#include <string>

namespace Testing::Changes {

inline constexpr const char* firstState = R"({
  "sflow": {"enabled": true, "pollingInterval": 1,
            "vrfs": {"default": {"switchIpAddr": "192.0.2.1", "collectors": {"192.0.2.9": 6000}}}},
  "interfaces": {"Ethernet1": {"ifIndex": 1}, "Ethernet2": {"ifIndex": 2},
                 "Ethernet3": {"ifIndex": 3}, "Port-Channel1": {"ifIndex": 4},
                 "Port-Channel2": {"ifIndex": 5}, "Vlan1": {"ipv4": "10.0.1.1/24"}, "Vlan2": {}},
  "vrfs": {"red": {"netns": "a"}}
})";

/// Each VRF has collector ports of its own, so a datagram shows for which VRF it was sent.
inline const std::map<int, std::string> vrfOfPort = {{6000, "default"}, {6001, "default"},
                                                     {6100, "red"},     {6101, "red"},
                                                     {6200, "blue"},    {6201, "blue"}};

/// The names that the resolver knows, and what they may resolve to.
inline constexpr std::array hostNames = {"one.example", "two.example"};
inline constexpr std::array hostAddresses = {"192.0.2.9",   "192.0.2.10", "2001:db8::9",
                                             "2001:db8::a", "0.0.0.0",    "fe80::9"};

/// The choices for RandomPatches.
inline constexpr const char* places = R"({
  "/sflow/enabled": [true, true, true, false],
  "/sflow/enabled|samplingEnabled": [true, true, true, false],
  "/sflow/sampleRate": [0, 1, 512, 1024],
  "/sflow/pollingInterval": [0, 0.5, 1, 1, 2, 2],
  "/sflow/outputInterface|switchExtension|routerExtension|rewriteDscp": [true, true, false],
  "/sflow/disabledIntf": [[], [], ["Ethernet1"], ["Ethernet2", "Port-Channel1", "Ethernet9"]],
  "/sflow/vrfs/default|red|blue": [null, {"srcIntfName": null}, {"switchIpAddr": "192.0.2.1"}],
  "/sflow/vrfs/default|red|blue/switchIpAddr": ["192.0.2.1", "192.0.2.2", "10.0.1.1", null],
  "/sflow/vrfs/default|red|blue/srcIntfName": ["Vlan1", "Vlan2", "Loopback0", "Ethernet1", null],
  "/sflow/vrfs/default/collectors/192.0.2.9|2001:db8::9|one.example|unknown.example":
      [6000, 6001, null],
  "/sflow/vrfs/red/collectors/192.0.2.9|2001:db8::9|one.example|two.example": [6100, 6101, null],
  "/sflow/vrfs/blue/collectors/224.0.0.9|2001:db8::9|two.example": [6200, 6201, null],

  "/interfaces/Ethernet1|Ethernet2|Ethernet3|Port-Channel1|Port-Channel2": [
      null, {"framing": "hardware"}, {"framing": "plain"}, {"netns": "a"}, {"netns": null},
      {"counters": {"inOctets": 5}}, {"counters": {"inOctets": 700}}],
  "/interfaces/Ethernet1|Ethernet2|Ethernet3/ifIndex": [1, 2, 3, 6, 7, 8],
  "/interfaces/Port-Channel1|Port-Channel2/ifIndex": [4, 5, 6, 9],
  "/interfaces/Ethernet1|Ethernet2|Ethernet3|Port-Channel1|Port-Channel2/enabled|linkUp":
      [true, true, true, true, false],
  "/interfaces/Ethernet1|Ethernet2|Port-Channel1": [
      {"mode": "routed"}, {"mode": "access", "nativeVlan": 1}, {"mode": "trunk", "nativeVlan": 2}],
  "/interfaces/Ethernet1|Ethernet2|Ethernet3": [
      {"lag": null}, {"lag": null}, {"lag": "Port-Channel1"}, {"lag": "Port-Channel1", "lacp": {}},
      {"lag": "Port-Channel2", "lacp": {}}],
  "/interfaces": [
      {"Ethernet1": {"ifIndex": 2}, "Ethernet2": {"ifIndex": 1}},
      {"Ethernet1": {"ifIndex": 1}, "Ethernet2": {"ifIndex": 2}},
      {"Ethernet1": {"lag": null}, "Ethernet2": {"lag": null}, "Port-Channel1": null},
      {"Ethernet3": {"lag": "Port-Channel2"}, "Port-Channel2": {"ifIndex": 10}},
      {"Loopback0": null}],
  "/interfaces/Vlan1|Vlan2|Loopback0|Ethernet1/ipv4":
      ["10.0.1.1/24", "10.0.2.1/24", "192.0.2.1/32", null],
  "/interfaces/Vlan1|Vlan2|Loopback0|Ethernet1/ipv6": [
      ["fc00::1/64"], ["fc00::2/64"], ["fc00::1/64", "fc00::2/64", "fe80::1/64"], ["fe80::1/64"], null],
  "/interfaces/Vlan1|Vlan2|Loopback0|Ethernet1/vrf": ["default", "default", "red", "blue"],

  "/vrfs/red|blue": [null, {"netns": "a"}, {"netns": "b"}, {"netns": "c"}, {"netns": "missing"}],
  "/vrfs/red|blue/active": [true, true, false],
  "/vrfs/default|red|blue/bgp": [
      {"as": 65001, "export": true}, {"as": 65002, "export": true}, {"export": false}, null],
  "/vrfs/default|red|blue/routes/203.0.113.0~124|0.0.0.0~10": [
      null, [], [{"address": "10.0.1.9", "interface": "Vlan1"}],
      [{"address": "10.0.1.9", "interface": "Vlan1", "bgp": {"localPref": 100}}],
      [{"address": "10.0.1.9", "interface": "Vlan1", "bgp": {"localPref": 150}}],
      [{"address": "10.0.2.9", "interface": "Vlan2", "bgp": {"localPref": 200, "asPath": [7]}}]],
  "/vrfs/default|red/routes/2001:db8:ff::~148": [
      null, [{"address": "fc00::9", "interface": "Vlan1", "bgp": {"localPref": 300}}]],

  "/hardware/hardwareOutputInterface|sflowDscpRewriteSupported|sflowFrameTruncated": [true, false],
  "/redundancy": [
      null, {"mode": "active"}, {"stateful": true, "mode": "standby"},
      {"stateful": true, "mode": "standby"}, {"mode": "switchover", "switchoverStage": null}],
  "/redundancy/mode": ["active"],
  "/redundancy/switchoverStage/CriticalServices": [true, false]
})";

}  // namespace Testing::Changes
