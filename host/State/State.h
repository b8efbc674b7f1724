#pragma once

// The state of the switch as plain values, with the defaults of the state file.

#include <map>
#include <optional>
#include <set>

#include "Model/Bridging.h"
#include "Model/Interface.h"
#include "Model/Lacp.h"
#include "Model/Redundancy.h"
#include "Pexon/VrfName.h"
#include "host/Hardware.h"
#include "host/State/Route.h"

namespace Host {

struct SflowVrfState {
  Pexon::IpAddr switchIpAddr;
  Pexon::IntfId srcIntfName;
  /// Host name or address to UDP port.
  std::map<std::string, U16> collectors;

  bool operator==(const SflowVrfState&) const = default;
};

struct SflowState {
  bool enabled = false;
  bool samplingEnabled = true;
  U32 sampleRate = 1024;
  Vek::Seconds pollingInterval = 30;
  bool outputInterface = false;
  bool switchExtension = false;
  bool routerExtension = false;
  bool rewriteDscp = false;
  std::set<Pexon::IntfId> disabledIntf;
  std::map<L3::VrfName, SflowVrfState> vrfs;

  bool operator==(const SflowState&) const = default;
};

using PortMode = Bridging::SwitchportMode;

struct LacpState : Lacp::PortStatus, Lacp::PortCounters {
  bool operator==(const LacpState&) const = default;
};

struct CounterState : Interface::IntfStatistics, Interface::EthStatistics {
  bool operator==(const CounterState&) const = default;
};

/// Ethernet ports and LAGs are ports.
constexpr bool isPort(Pexon::IntfId intf) {
  return Pexon::EthIntfId::isEthIntfId(intf) || Pexon::PortChannelIntfId::isPortChannelIntfId(intf);
}

struct Addressing {
  std::optional<Pexon::IpAddrWithMask> ipv4;
  std::set<Pexon::Ip6AddrWithMask> ipv6;
  // Spelled out, because the empty value may be initialised before L3::defaultVrf is.
  L3::VrfName vrf = "default";

  bool operator==(const Addressing&) const = default;
};

/// Of an interface that is no port only the addressing counts.
struct InterfaceState : Addressing, PortWiring {
  U32 ifIndex = 0;
  U64 speed = 10'000'000'000;
  bool enabled = true;
  bool linkUp = true;
  PortMode mode = PortMode::access;
  U16 nativeVlan = 1;
  /// Sorted, and each once.
  std::vector<U16> vlans;
  bool blocked = false;
  Pexon::IntfId lag;
  /// Counts only while the port is a member.
  std::optional<LacpState> lacp;
  CounterState counters;

  bool operator==(const InterfaceState&) const = default;
};

struct BgpState {
  Pexon::AutonomousSystem as = 0;
  bool exported = true;

  bool operator==(const BgpState&) const = default;
};

struct VrfSettings {
  Pexon::NamespaceName netns;
  bool active = true;
  /// None for a VRF that runs no BGP.
  std::optional<BgpState> bgp;

  bool operator==(const VrfSettings&) const = default;
};

using Neighbors = std::map<Pexon::IpGenAddr, Pexon::EthAddr>;

struct VrfState : VrfSettings {
  Neighbors neighbors;
  Routes routes;

  bool operator==(const VrfState&) const = default;
};

struct HardwareState {
  bool hardwareOutputInterface = false;
  bool sflowDscpRewriteSupported = false;
  bool sflowFrameTruncated = false;

  bool operator==(const HardwareState&) const = default;
};

struct RedundancyState {
  bool stateful = false;
  Redundancy::RedundancyMode mode = Redundancy::RedundancyMode::active;
  std::map<std::string, bool> switchoverStage;

  bool operator==(const RedundancyState&) const = default;
};

/// The parts of the state that are small enough to be copied for each patch.
struct Settings {
  SflowState sflow;
  Pexon::EthAddr routerMac{Pexon::EthAddr::Bytes{2, 0, 0, 0, 0, 1}};
  Pexon::EthAddr virtualRouterMac;
  std::set<Pexon::IpGenAddr> tunnelDecap;
  HardwareState hardware;
  RedundancyState redundancy;

  bool operator==(const Settings&) const = default;
};

using Interfaces = std::map<Pexon::IntfId, InterfaceState>;
using VrrpVirtualMacs = std::map<Pexon::IntfId, std::set<Pexon::EthAddr>>;
using VlanAndMac = std::pair<U16, Pexon::EthAddr>;
using MacTable = std::map<VlanAndMac, Pexon::IntfId>;

enum class Referrer : U8 { member, virtualMac, macEntry, route };

/// How many things of each kind refer to an interface. No count is zero.
using References = std::map<std::pair<Pexon::IntfId, Referrer>, S64>;

struct State : Settings {
  Interfaces interfaces;
  VrrpVirtualMacs vrrpVirtualMacs;
  MacTable macTable;
  std::map<L3::VrfName, VrfState> vrfs{{L3::defaultVrf, {}}};
  /// Kept so that removing an interface need not search the tables.
  References references;

  bool operator==(const State&) const = default;
};

}  // namespace Host
