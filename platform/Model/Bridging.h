#pragma once

// What decides where a bridged frame goes: switchports, the spanning tree and the MAC table.

#include <bitset>

#include "Pexon/Address.h"
#include "Pexon/IntfId.h"
#include "Vek/Attribute.h"

namespace Bridging {

enum class SwitchportMode : U8 {
  access = 0,
  trunk = 1,
  /// Every frame belongs to the native VLAN, whatever its tags.
  dot1qTunnel = 2,
  routed = 5,
};

struct SwitchIntfConfig {
  SwitchportMode switchportMode = SwitchportMode::access;
  U16 nativeVlan = 1;
  /// The VLANs that a trunk carries besides its native one, by id.
  std::bitset<VlanIdOrNone::max + 1> trunkVlans;

  bool carries(U16 vlan) const {
    if (switchportMode == SwitchportMode::routed) return false;
    if (vlan == nativeVlan) return true;
    return switchportMode == SwitchportMode::trunk && vlan < trunkVlans.size() && trunkVlans[vlan];
  }

  bool operator==(const SwitchIntfConfig&) const = default;
};

class Config final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onSwitchIntfConfig(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_FIELD(Pexon::EthAddr, routerMac)
  /// Every Ethernet port and LAG has one, routed ones and LAG members too.
  VEK_COLLECTION(Pexon::IntfId, SwitchIntfConfig, switchIntfConfig, onSwitchIntfConfig)
};

namespace Topology {

/// What the spanning tree has decided.
class Config final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onBlocked(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  /// The ports that bridge nothing have the value true.
  VEK_COLLECTION(Pexon::IntfId, bool, blocked, onBlocked)
};

}  // namespace Topology
}  // namespace Bridging

namespace Plenk::Bridging {

struct HostKey {
  U16 vlan = 0;
  Pexon::EthAddr address;

  size_t hash() const { return address.hash() ^ std::rotr(U64{vlan}, 16); }
  bool operator==(const HostKey&) const = default;
};

/// The MAC table.
class Status final : public Vek::Entity {
 public:
  using Entity::Entity;

  /// The port behind which an address lies: `hostIs({vlan, address}, port)`.
  VEK_HASH_TABLE(HostKey, Pexon::IntfId, host)
};

}  // namespace Plenk::Bridging
