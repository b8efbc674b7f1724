/*
 * Creates, hands out and removes the simulators that the frame path looks up: routing ones keyed
 * by VRF name, and a single tunnel one. The stored value changes first and the observers hear of
 * it afterwards, so a notifiee that reads the container back finds the new state. Asking for a
 * simulator that is already held returns it without a notification.
 */
#include "Sflow/Sampling/AllSimulators.h"

namespace Sflow {

AllRoutingSimulator::Simulator AllRoutingSimulator::routingSimIs(
    const Vek::Name& name, const Vek::Ptr<const Routing::RoutingInfo>& routingInfo,
    const Vek::Ptr<const Plenk::Fib::RouteStatus>& routeStatus,
    const Vek::Ptr<const Plenk::Fib::ForwardingStatus>& forwardingStatus,
    const Vek::Ptr<const Arp::Table::Status>& arpPlenk,
    const Vek::Ptr<const Vrf::VrfIdMap::Status>& arpPlenkVrfIdMap) {
  if (const Simulator& held = routingSim(name)) return held;
  Simulator made = Routing::RoutingSimulator::RoutingSimulatorIs(
      name, routingInfo, routeStatus, forwardingStatus, arpPlenk, arpPlenkVrfIdMap);
  routingSim_.set(name, made);
  observers.notify({"routingSim"}, &NotifieeConst::onRoutingSim, made->name());
  return made;
}

AllRoutingSimulator::Simulator AllRoutingSimulator::routingSimDel(const Vek::Name& name) {
  Simulator removed = routingSim_.take(name).value_or(nullptr);
  // A name without a simulator ends here, so the observers hear of real removals only.
  if (!removed) return nullptr;
  observers.notify({"routingSim"}, &NotifieeConst::onRoutingSim, removed->name());
  // The local pointer holds the simulator through the notification; its own notifications are
  // switched off after the observers have heard.
  removed->hasNotificationActiveIs(false);
  return removed;
}

void AllRoutingSimulator::routingSimDelAll() {
  for (const Vek::Name& name : routingSim_.keys()) routingSimDel(name);
}

AllTunnelSimulator::Simulator AllTunnelSimulator::tunnelSimIs(
    const Vek::Ptr<const Tunnel::Decap::Config>& tunnelConfig) {
  if (tunnelSim_ && tunnelSim_->tunnelConfig() == tunnelConfig) return tunnelSim_;
  Simulator made = Tunnel::Decap::TunnelSimulator::TunnelSimulatorIs(tunnelConfig);
  tunnelSim_ = made;
  observers.notify({"tunnelSim"}, &NotifieeConst::onTunnelSim);
  return made;
}

AllTunnelSimulator::Simulator AllTunnelSimulator::tunnelSimDel() {
  // Emptying the member first makes a repeated call find nothing, so the destructor may follow an
  // explicit removal.
  Simulator removed = std::exchange(tunnelSim_, nullptr);
  if (!removed) return nullptr;
  observers.notify({"tunnelSim"}, &NotifieeConst::onTunnelSim);
  removed->hasNotificationActiveIs(false);
  return removed;
}

}  // namespace Sflow
