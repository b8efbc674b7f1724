/*
 * Holds one JSON switch state and builds a pcap file to go with it. richCapture() draws its
 * addresses from the state: the bridged frame's destination is in the MAC table, and the IP
 * addresses lie inside prefixes of the default VRF. The host, device and namespace names in the
 * state are ones that SealedSystem has answers for, so a change to a name, prefix or MAC address
 * here has to be carried through to both.
 */
#include "fuzz/RichState.h"

#include "tests/Support/Capture.h"
#include "tests/Support/Frame.h"

namespace Fuzz {

const std::string_view richState = R"({
"sflow": {
  "enabled": true, "sampleRate": 1, "pollingInterval": 2,
  "outputInterface": true, "switchExtension": true, "routerExtension": true,
  "vrfs": {"default": {"srcIntfName": "Loopback0",
                       "collectors": {"collector": 6343, "2001:db8::9": 6343}}}},
"interfaces": {
  "Ethernet1": {"ifIndex": 1, "nativeVlan": 10},
  "Ethernet2": {"ifIndex": 2, "mode": "trunk", "nativeVlan": 10, "vlans": [20, 30, 40]},
  "Ethernet3": {"ifIndex": 3, "mode": "tunnel", "nativeVlan": 20},
  "Ethernet4": {"ifIndex": 4, "mode": "routed", "ipv4": "10.4.0.1/24", "ipv6": ["fd04::1/64"]},
  "Ethernet5": {"ifIndex": 5, "mode": "routed", "ipv4": "10.5.0.1/24", "ipv6": ["fd05::1/64"],
                "vrf": "red"},
  "Ethernet6": {"ifIndex": 6, "lag": "Port-Channel1", "lacp": {"actorState": 61}},
  "Ethernet7": {"ifIndex": 7, "lag": "Port-Channel1"},
  "Ethernet8": {"ifIndex": 8, "nativeVlan": 10, "blocked": true},
  "Ethernet9": {"ifIndex": 9, "mode": "routed", "device": "eth0"},
  "Ethernet10": {"ifIndex": 10, "mode": "routed", "ipv4": "10.6.0.1/24", "vrf": "blue"},
  "Port-Channel1": {"ifIndex": 1000001, "mode": "trunk", "vlans": [10, 20]},
  "Vlan10": {"ipv4": "10.1.0.1/24", "ipv6": ["fd01::1/64"]},
  "Vlan20": {"ipv4": "10.2.0.1/24", "vrf": "red"},
  "Loopback0": {"ipv4": "192.0.2.1/32", "ipv6": ["2001:db8::1/128"]}},
"bridging": {
  "virtualRouterMac": "02:00:00:00:00:02",
  "vrrpVirtualMacs": {"Vlan10": ["00:00:5e:00:01:01"], "Ethernet4": ["00:00:5e:00:01:02"]},
  "macTable": {"10": {"02:00:00:00:00:a1": "Ethernet1", "02:00:00:00:00:a2": "Port-Channel1",
                      "02:00:00:00:00:a8": "Ethernet8"},
               "20": {"02:00:00:00:00:a3": "Ethernet3"}}},
"vrfs": {
  "default": {
    "bgp": {"as": 65000},
    "neighbors": {"10.1.0.2": "02:00:00:00:00:a2", "10.1.0.3": "02:00:00:00:00:a9",
                  "10.4.0.2": "02:00:00:00:00:a4", "fd01::2": "02:00:00:00:00:a1",
                  "fd04::2": "02:00:00:00:00:a4"},
    "routes": {
      "20.0.0.0/8": [{"address": "10.4.0.2", "interface": "Ethernet4",
                      "bgp": {"asPath": [1, 2, [3, 4]], "communities": ["1:1", "1:2"]}}],
      "21.0.0.0/8": [{"address": "10.4.0.2", "interface": "Ethernet4",
                      "bgp": {"asPath": [[5, 6], 7], "localPref": 200}},
                     {"address": "10.1.0.2", "interface": "Vlan10",
                      "bgp": {"nexthop": "fd09::9", "asPath": [8]}},
                     {"address": "10.1.0.3", "interface": "Vlan10"}],
      "22.0.0.0/8": [{"address": "10.1.0.9", "interface": "Vlan10", "bgp": {}}],
      "23.0.0.0/8": [],
      "2000::/8": [{"address": "fd04::2", "interface": "Ethernet4", "bgp": {"asPath": [[1], 2]}},
                   {"address": "fd01::2", "interface": "Vlan10", "bgp": {"asPath": [3]}}],
      "2100::/8": [{"address": "fd01::2", "interface": "Vlan10", "bgp": {"asPath": [4]}}],
      "2200::/8": []}},
  "red": {
    "netns": "ns-red", "bgp": {"as": 65001}, "neighbors": {"10.2.0.2": "02:00:00:00:00:a3"},
    "routes": {"0.0.0.0/0": [{"address": "10.2.0.2", "interface": "Vlan20",
                              "bgp": {"asPath": [9]}}]}},
  "blue": {"netns": "absent", "active": false}},
"tunnelDecap": ["192.0.2.1"],
"hardware": {"sflowDscpRewriteSupported": true}
})";

std::string richCapture() {
  // macTable has this address under VLAN 10, on Port-Channel1.
  const Testing::Frame bridged{.dst = Pexon::EthAddr("02:00:00:00:00:a2")};
  const Testing::Frame routed{.dst = Pexon::EthAddr("02:00:00:00:00:01")};
  // A pcap file has one header in front of its records, so the records are appended to it.
  std::string file = Testing::pcapHeader();
  for (const Testing::Frame& frame :
       {bridged, routed.ip("21.0.0.1", "20.0.0.1"), routed.ip("20.0.0.1", "21.0.0.1"),
        routed.ip("2100::1", "2000::1")}) {
    file += Testing::pcapRecord(frame.bytes());
  }
  return file;
}

}  // namespace Fuzz
