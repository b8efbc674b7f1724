#pragma once

#include "Model/Routing.h"
#include "Sflow/Sampling/AllBgpRouteInfoStatus.h"
#include "Sflow/Sampling/AllSimulators.h"
#include "Tolvo/EntityManager.h"
#include "Vek/Machine.h"

namespace Sflow::Agent {

struct SflowVrfRoutingSimSmInputs {
  /// These three are the default VRF's.
  Vek::Ptr<const Routing::RoutingInfo> routingInfo;
  Vek::Ptr<const Plenk::Fib::RouteStatus> routeStatus;
  Vek::Ptr<const Plenk::Fib::ForwardingStatus> forwardingStatus;
  Vek::Ptr<const Tunnel::Decap::Config> tunnelConfig;
  /// The `Routing::RoutingInfo` of each other VRF.
  Vek::Ptr<const Vek::Dir> routingVrfInfoDir;
  Vek::Ptr<AllTunnelSimulator> allTunnelSim;
  Vek::Ptr<AllRoutingSimulator> allRoutingSim;
  /// Only held; it may be empty.
  Vek::Ptr<AllBgpRouteInfoStatus> allBgpRouteInfoStatus;
  Vek::Ptr<Tolvo::EntityManager> entityManager;
  Vek::Ptr<const Arp::Table::Status> arpPlenk;
  Vek::Ptr<const Vrf::VrfIdMap::Status> arpPlenkVrfIdMap;

  bool operator==(const SflowVrfRoutingSimSmInputs&) const = default;
};

/// Keeps the tunnel simulator, and an IPv4 routing simulator for each VRF that routes, over tables
/// that it mounts for as long as the VRF does. The simulators and mounts outlive the machine.
class SflowVrfRoutingSimSm final : public Vek::Machine<SflowVrfRoutingSimSmInputs> {
  struct VekRoutingVrfInfoDir : Vek::Reactor<const Vek::Dir, SflowVrfRoutingSimSm> {
    void onEntityPtr(const Vek::Name& vrf) override { owner().handleVrfRoutingSimulator(vrf); }
    void onRebound() override { owner().handleVrfRoutingSimulator(); }
  };

 public:
  static Vek::Ptr<SflowVrfRoutingSimSm> SflowVrfRoutingSimSmIs(Inputs inputs);
  explicit SflowVrfRoutingSimSm(Inputs inputs);

  VEK_INPUT(VekRoutingVrfInfoDir, routingVrfInfoDir)

  /// The tunnel simulator follows this object. What changes inside it is the simulator's concern.
  const Vek::Ptr<const Tunnel::Decap::Config>& tunnelConfig() const { return inputs_.tunnelConfig; }
  void tunnelConfigIs(const Vek::Ptr<const Tunnel::Decap::Config>& config);
  Vek::Ptr<const Tunnel::Decap::Config> tunnelConfigDel();

 private:
  enum class OverlongName : bool { raised, skipped };

  void handleInitialized();
  void handleVrfRoutingSimulator();
  void handleVrfRoutingSimulator(const Vek::Name& vrf,
                                 OverlongName overlong = OverlongName::raised);
  void handleTunnelSimulator();
};

}  // namespace Sflow::Agent
