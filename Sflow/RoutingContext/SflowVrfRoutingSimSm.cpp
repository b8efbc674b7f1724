/*
 * Fills the shared simulator containers from the routing state of each VRF and from the tunnel
 * configuration. The default VRF's simulator is built from objects passed in. For every other VRF
 * the directory entry decides: with routing information present, two forwarding tables are mounted
 * and a simulator is set over them; without it, the simulator is removed and the tables are
 * unmounted. The tunnel simulator follows the configuration pointer alone.
 */
#include "Sflow/RoutingContext/SflowVrfRoutingSimSm.h"

#include "Model/Ip.h"
#include "Sflow/Trace.h"
#include "Tolvo/TableMount.h"

namespace Sflow::Agent {
namespace {

/// The pattern with the VRF's name in place of its "%s". The name is only ever data.
std::string vrfTablePath(std::string pattern, const Vek::Name& vrf) {
  constexpr std::string_view placeholder = "%s";
  // With the VRF "red", "routing/vrf/status/%s" has its placeholder at offset 19, and those two
  // characters become "red". The pattern must contain a placeholder, or replace() throws
  // std::out_of_range.
  return pattern.replace(pattern.find(placeholder), placeholder.size(), vrf);
}

}  // namespace

Vek::Ptr<SflowVrfRoutingSimSm> SflowVrfRoutingSimSm::SflowVrfRoutingSimSmIs(Inputs inputs) {
  return Vek::make<SflowVrfRoutingSimSm>(std::move(inputs));
}

SflowVrfRoutingSimSm::SflowVrfRoutingSimSm(Inputs inputs) : Machine(std::move(inputs)) {
  handleInitialized();
}

void SflowVrfRoutingSimSm::handleInitialized() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowVrfRoutingSimSm::handleInitialized()");
  initializedIs(true);
  // The default VRF needs no mount, since its tables come with the inputs. It must not appear in
  // the directory as well: the assertion in the handler for a single VRF rejects it.
  inputs_.allRoutingSim->routingSimIs(Ip::Status::defaultVrf().stringValue(), inputs_.routingInfo,
                                      inputs_.routeStatus, inputs_.forwardingStatus,
                                      inputs_.arpPlenk, inputs_.arpPlenkVrfIdMap);
  handleVrfRoutingSimulator();
  handleTunnelSimulator();
}

void SflowVrfRoutingSimSm::handleVrfRoutingSimulator() {
  VEK_TRACE(Trace::agent, 8,
            "void Sflow::Agent::SflowVrfRoutingSimSm::handleVrfRoutingSimulator()");
  // Without a directory only the default VRF is simulated. One that is bound later is gone through
  // by onRebound().
  if (!routingVrfInfoDir()) return;
  for (const Vek::Name& vrf : routingVrfInfoDir()->entry().keys()) {
    handleVrfRoutingSimulator(vrf, OverlongName::skipped);
  }
}

// Serves both arrival and departure, and looks up the entity to tell which it is. A change to one
// entry uses the default, raised; only the whole pass asks for skipped.
void SflowVrfRoutingSimSm::handleVrfRoutingSimulator(const Vek::Name& vrf, OverlongName overlong) {
  VEK_TRACE(Trace::agent, 8,
            "void Sflow::Agent::SflowVrfRoutingSimSm::handleVrfRoutingSimulator(Vek::Name)"
                << " for " << vrf);
  // In a whole pass, a name that no VRF can have must not keep the VRFs after it, or the tunnel,
  // from their simulators. Asked for alone, it raises the range error.
  if (overlong == OverlongName::skipped && vrf.size() > L3::VrfName::maxBytes) {
    VEK_TRACE(Trace::agent, 1, "Skipping VRF: " << vrf << ": " << L3::VrfNameLimits::tooLong);
    return;
  }
  const L3::VrfName vrfName(vrf);
  VEK_ASSERT(vrfName != Ip::Status::defaultVrf());
  const std::string routePath = vrfTablePath("routing/vrf/status/%s", vrf);
  const std::string forwardingPath = vrfTablePath("forwarding/vrf/status/%s", vrf);
  AllRoutingSimulator& simulators = *inputs_.allRoutingSim;
  VekPlenk::Mount mount(inputs_.entityManager);
  mount.handleInitialized();

  if (const auto& entity = routingVrfInfoDir()->entityRef(vrf)) {
    const auto routeInfo = Vek::dynamicCast<const Routing::RoutingInfo>(entity);
    // Comes before the mounts, so an entity of another type fails here with neither table mounted.
    VEK_ASSERT_TEXT(routeInfo, "routeInfo");
    mount.doMount(routePath, "Plenk::Fib::RouteStatus", {VekPlenk::VekPlenkType::indexed});
    const auto routes = mount.getEntity<const Plenk::Fib::RouteStatus>(routePath);
    mount.doMount(forwardingPath, "Plenk::Fib::ForwardingStatus", {VekPlenk::VekPlenkType::plain});
    const auto forwarding = mount.getEntity<const Plenk::Fib::ForwardingStatus>(forwardingPath);
    VEK_TRACE(Trace::agent, 7, "Creating Routing Simulator for VRF: " << vrf);
    simulators.routingSimIs(vrf, routeInfo, routes, forwarding, inputs_.arpPlenk,
                            inputs_.arpPlenkVrfIdMap);
    return;
  }
  // The simulator goes before the tables that it was built over are unmounted. The unmounts below
  // run even if there was no simulator.
  if (simulators.routingSim(vrf)) {
    VEK_TRACE(Trace::agent, 7, "Deleting Routing Simulator for VRF: " << vrf);
    simulators.routingSimDel(vrf);
  }
  VEK_TRACE(Trace::agent, 7, "unmounting fib/fwd status for " << vrf);
  mount.doUnmount(routePath);
  mount.doUnmount(forwardingPath);
}

void SflowVrfRoutingSimSm::tunnelConfigIs(const Vek::Ptr<const Tunnel::Decap::Config>& config) {
  // Compares the pointers, so setting the same object again leaves the tunnel simulator as it is.
  if (config == tunnelConfig()) return;
  inputs_.tunnelConfig = config;
  handleTunnelSimulator();
}

Vek::Ptr<const Tunnel::Decap::Config> SflowVrfRoutingSimSm::tunnelConfigDel() {
  // A copy, not a reference to the member: the next call empties that member, and the caller would
  // otherwise get null.
  auto removed = tunnelConfig();
  tunnelConfigIs(nullptr);
  return removed;
}

void SflowVrfRoutingSimSm::handleTunnelSimulator() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowVrfRoutingSimSm::handleTunnelSimulator()");
  if (tunnelConfig()) {
    VEK_TRACE(Trace::agent, 7, "Creating Tunnel Simulator");
    // Reached at the start and whenever the configuration object changes. With neither a
    // configuration nor a simulator, both branches are passed over.
    inputs_.allTunnelSim->tunnelSimIs(tunnelConfig());
  } else if (inputs_.allTunnelSim->tunnelSim()) {
    VEK_TRACE(Trace::agent, 7, "Deleting Tunnel Simulator");
    inputs_.allTunnelSim->tunnelSimDel();
  }
}

}  // namespace Sflow::Agent
