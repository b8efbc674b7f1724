/*
 * Holds, for each interface, one IPv4 address or a set of IPv6 addresses, and for each VRF its
 * state and network namespace. Both address families build on L3::Intf::FamilyStatus, which
 * supplies the interface's VRF. The collections are keyed by interface or VRF name, and their
 * callbacks pass only that key, so an observer looks the entry up itself.
 */
#pragma once

// The IPv4 and IPv6 addresses of interfaces, and the VRFs on this machine.

#include "Model/L3.h"
#include "Pexon/Address.h"
#include "Pexon/Namespace.h"

namespace Ip {

// The VRF read through vrf() lives in the shared L3 status, so a change of it is told to that
// object's observers and not to these.
class IpIntfStatus final : public L3::Intf::FamilyStatus {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onActiveAddrWithMask() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using FamilyStatus::FamilyStatus;

  VEK_ATTRIBUTE(Pexon::IpAddrWithMask, activeAddrWithMask, onActiveAddrWithMask)
};

class Status final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onIpIntfStatus(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  static const L3::VrfName& defaultVrf() { return L3::defaultVrf; }

  VEK_COLLECTION(Pexon::IntfId, Vek::Ptr<IpIntfStatus>, ipIntfStatus, onIpIntfStatus)
};

enum class VrfState : U8 { inactive = 0, active = 1 };

/// A VRF other than the default one, as it exists on this machine.
class VrfStatusLocal final : public L3::VrfEntity {
 public:
  // State and namespace are told separately, so an observer that needs both must handle either
  // callback.
  struct NotifieeConst : Vek::Notifiee {
    virtual void onState() {}
    virtual void onNetworkNamespace() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using VrfEntity::VrfEntity;

  VEK_ATTRIBUTE(VrfState, state, onState)
  VEK_ATTRIBUTE(Pexon::NamespaceName, networkNamespace, onNetworkNamespace)
};

class AllVrfStatusLocal final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onVrf(const L3::VrfName&) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_COLLECTION(L3::VrfName, Vek::Ptr<VrfStatusLocal>, vrf, onVrf)
};

}  // namespace Ip

namespace Ip6 {

class IntfStatus final : public L3::Intf::FamilyStatus {
 public:
  struct NotifieeConst : Vek::Notifiee {
    // The address says which element changed, not whether it came or went; the set tells that.
    virtual void onAddr(const Pexon::Ip6AddrWithMask&) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using FamilyStatus::FamilyStatus;

  /// A set: every value is true.
  VEK_COLLECTION(Pexon::Ip6AddrWithMask, bool, addr, onAddr)
};

class Status final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onIntf(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_COLLECTION(Pexon::IntfId, Vek::Ptr<IntfStatus>, intf, onIntf)
};

}  // namespace Ip6
