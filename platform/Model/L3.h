#pragma once

#include "Pexon/IntfId.h"
#include "Pexon/VrfName.h"
#include "Vek/Attribute.h"

namespace L3 {

/// The base of the entities that are kept for each VRF, and are named after it.
class VrfEntity : public Vek::Entity {
 public:
  explicit VrfEntity(VrfName vrfName)
      : Entity(vrfName.stringValue()), vrfName_(std::move(vrfName)) {}
  const VrfName& vrfName() const { return vrfName_; }

 private:
  VrfName vrfName_;
};

namespace Intf {

/// What an interface's IPv4 and IPv6 statuses have in common.
class Status final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onVrf() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_ATTRIBUTE(VrfName, vrf, onVrf)
};

/// The base of an interface's status for one address family.
class FamilyStatus : public Vek::Entity {
 public:
  FamilyStatus(Pexon::IntfId intfId, Vek::Ptr<const Status> l3Status)
      : Entity(intfId.stringValue()), l3Status_(std::move(l3Status)) {}

  const Vek::Ptr<const Status>& l3Status() const { return l3Status_; }

  /// The interface's VRF; the empty name when it has no L3 status.
  const VrfName& vrf() const { return l3Status_ ? l3Status_->vrf() : Vek::emptyValue<VrfName>; }

 private:
  Vek::Ptr<const Status> l3Status_;
};

}  // namespace Intf
}  // namespace L3
