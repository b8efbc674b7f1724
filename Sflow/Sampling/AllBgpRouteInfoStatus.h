#pragma once

#include "Model/Bgp.h"

namespace Sflow {

/// The BGP route-information tables of the VRFs that BGP exports, by the VRF's name. Setting no
/// table removes the entry.
class AllBgpRouteInfoStatus final : public Vek::Entity {
 public:
  using Table = Vek::Ptr<const Plenk::Routing::BgpRouteInfoStatus>;

  struct NotifieeConst : Vek::Notifiee {
    virtual void onBgpRouteInfoStatus(const Vek::String8&) {}
    virtual void onBgpRoute6InfoStatus(const Vek::String8&) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_COLLECTION(Vek::String8, Table, bgpRouteInfoStatus, onBgpRouteInfoStatus)
  VEK_COLLECTION(Vek::String8, Table, bgpRoute6InfoStatus, onBgpRoute6InfoStatus)
};

}  // namespace Sflow
