#pragma once

// The containers in which the frame path finds its routing and tunnel simulators.

#include "Simulators/RoutingSimulator.h"
#include "Simulators/TunnelSimulator.h"

namespace Sflow {

/// One IPv4 routing simulator for each VRF, by the VRF's name.
class AllRoutingSimulator final : public Vek::Entity {
 public:
  using Simulator = Vek::Ptr<Routing::RoutingSimulator>;

  struct NotifieeConst : Vek::Notifiee {
    virtual void onRoutingSim(const Vek::Name&) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};

  using Entity::Entity;
  ~AllRoutingSimulator() override { routingSimDelAll(); }

  const Vek::Collection<Vek::Name, Simulator>& routingSim() const { return routingSim_; }
  const Simulator& routingSim(const Vek::Name& name) const { return routingSim_[name]; }

  /// Get or create: a simulator that exists is returned whatever tables it was built on.
  Simulator routingSimIs(const Vek::Name& name,
                         const Vek::Ptr<const Routing::RoutingInfo>& routingInfo,
                         const Vek::Ptr<const Plenk::Fib::RouteStatus>& routeStatus,
                         const Vek::Ptr<const Plenk::Fib::ForwardingStatus>& forwardingStatus,
                         const Vek::Ptr<const Arp::Table::Status>& arpPlenk,
                         const Vek::Ptr<const Vrf::VrfIdMap::Status>& arpPlenkVrfIdMap);
  /// Returns the removed simulator, if there was one.
  Simulator routingSimDel(const Vek::Name& name);
  void routingSimDelAll();

 private:
  Vek::Collection<Vek::Name, Simulator> routingSim_;
};

/// The one tunnel decapsulation simulator, while there is one.
class AllTunnelSimulator final : public Vek::Entity {
 public:
  using Simulator = Vek::Ptr<Tunnel::Decap::TunnelSimulator>;

  struct NotifieeConst : Vek::Notifiee {
    virtual void onTunnelSim() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};

  using Entity::Entity;
  ~AllTunnelSimulator() override { tunnelSimDel(); }

  const Simulator& tunnelSim() const { return tunnelSim_; }
  /// Keeps a simulator that was built on this very configuration, and replaces any other.
  Simulator tunnelSimIs(const Vek::Ptr<const Tunnel::Decap::Config>& tunnelConfig);
  /// Returns the removed simulator, if there was one.
  Simulator tunnelSimDel();

 private:
  Simulator tunnelSim_;
};

}  // namespace Sflow
