/*
 * Assembles one complete agent from a bundle of mounted handles and swaps it for another when the
 * bundle changes. The creator's constructor makes the simulators, collections and local status
 * that several machines share, and at the end the manager, which receives them together with the
 * mounted state. Root keeps the current creator and replaces it when the inputs differ. During a
 * replacement the old and the new creator exist side by side, so what both use is handed over
 * before the old one is released.
 */
#pragma once

#include "Sflow/Agent/SflowSmManager.h"
#include "Sflow/RoutingContext/SflowBgpExportSm.h"
#include "Sflow/RoutingContext/SflowVrfRoutingSimSm.h"

namespace Sflow::Agent {

/// Builds, from the mounted state, the objects that the machines share, and then the managers. All
/// its work is done in its constructor.
class AgentCreator final : public Vek::Entity {
 public:
  // Filled in by the mounting code before a creator exists. A member may be empty if nothing
  // fitting was found at its path; without config, status or hwConfig, for instance, the manager
  // starts no machine.
  struct Inputs {
    Vek::Ptr<const Config> config;
    Vek::Ptr<const CounterConfig> counterConfig;
    Vek::Ptr<Status> status;
    Vek::Ptr<const Ip::Status> ipStatus;
    Vek::Ptr<const HwStatus> hwStatus;
    Vek::Ptr<HwConfig> hwConfig;
    Vek::Ptr<const Interface::AllIntfStatusDir> allIntfStatusDir;
    Vek::Ptr<const Interface::AllIntfStatusLocalDir> allIntfStatusLocalDir;
    Vek::Ptr<const KernelNetInfo::Status> kniStatus;
    Vek::Ptr<const Interface::EthIntfStatusDir> ethIntfStatusDir;
    Vek::Ptr<const Interface::EthIntfConfigDir> ethIntfConfigDir;
    Vek::Ptr<const Interface::AllEthPhyIntfConfigDir> ethPhyIntfConfigDir;
    Vek::Ptr<const Interface::AllEthPhyIntfStatusDir> ethPhyIntfStatusDir;
    Vek::Ptr<const Interface::EthLagIntfConfigDir> ethLagIntfConfigDir;
    Vek::Ptr<const Interface::EthLagIntfStatusDir> ethLagIntfStatusDir;
    Vek::Ptr<const Bridging::Config> bridgingConfig;
    Vek::Ptr<const Plenk::Bridging::Status> plenkBridgingStatus;
    Vek::Ptr<const Bridging::Topology::Config> topoConfig;
    Vek::Ptr<const Routing::RoutingInfo> routingInfo;
    Vek::Ptr<const Plenk::Fib::RouteStatus> routeStatus;
    Vek::Ptr<const Plenk::Fib::ForwardingStatus> forwardingStatus;
    Vek::Ptr<const Vek::Dir> bgpAttrInfoStatusDir;
    Vek::Ptr<const Vek::Dir> bgpExportStatusDir;
    Vek::Ptr<const Vek::Dir> bgpExportStatus6Dir;
    Vek::Ptr<const Routing::Hardware::Status> routingHwStatus;
    Vek::Ptr<const Vek::Dir> routingVrfInfoDir;
    Vek::Ptr<const Routing6::RoutingInfo> routing6Info;
    Vek::Ptr<const Plenk::Fib6::RouteStatus> route6Status;
    Vek::Ptr<const Plenk::Fib6::ForwardingStatus> forwarding6Status;
    Vek::Ptr<const Ip6::Status> ip6Status;
    Vek::Ptr<const Tunnel::Decap::Config> tunnelConfig;
    Vek::Ptr<const Ip::AllVrfStatusLocal> allVrfStatusLocal;
    Vek::Ptr<RunModeContainer> runModeContainer;
    Vek::Ptr<Routing::Fhrp::VirtualRouterMacStatus> vrMacStatus;
    // Goes to vrfRoutingSimSm and bgpExportSm, not to the manager. The mounts of bgpExportSm must
    // be handed to a successor before this creator ends.
    Vek::Ptr<Tolvo::EntityManager> entityManager;
    Vek::Ptr<const Arp::Table::Status> arpPlenk;
    Vek::Ptr<const Vrf::VrfIdMap::Status> arpPlenkVrfIdMap;
    Vek::Ptr<const Lacp::LacpStatus> lacpStatus;
    Vek::Ptr<const Lacp::LacpCounters> lacpCounters;

    // Works member by member, so a single differing handle is enough for Root::agentIs to build a
    // new creator.
    bool operator==(const Inputs&) const = default;
  };

  // Moves the inputs into inputs_ first; the building steps read that member, because the
  // parameter is spent by then.
  AgentCreator(Vek::Name name, Inputs inputs);
  ~AgentCreator() override;

  const Inputs& inputs() const { return inputs_; }

 private:
  // Also starts the trace ring, unless OMBRELYX_DISABLE is set, even to an empty value. For the
  // name SflowAgent the file is "SflowAgent.zx" if OMBRELYXDIR is set, and "SflowAgent-%d.zx"
  // otherwise.
  void handleConstructor();
  // Has to be the last step of handleConstructor: it reads the shared children through their
  // accessors, and the manager starts working inside its own constructor.
  void createSmManager();

  Inputs inputs_;

 public:
  // Of the two statuses, localStatus is made here and written by the machines, while the published
  // one comes in through the inputs.
  VEK_CHILD(deviceIntfStatusDir, Vek::entityFactory<Interface::DeviceIntfStatusDir>)
  VEK_CHILD(pamDesiredIntfDir, Vek::entityFactory<Interface::PamDesiredIntfDir>)
  VEK_CHILD(ethDevPamCollection, Vek::entityFactory<Interface::EthDevPamCollection>)
  VEK_CHILD(bridgingSim, Bridging::BridgingSimulator::BridgingSimulatorIs)
  VEK_CHILD(routing6Sim, Routing6::Routing6Simulator::Routing6SimulatorIs)
  VEK_CHILD(allTunnelSim, Vek::entityFactory<AllTunnelSimulator>)
  VEK_CHILD(allRoutingSim, Vek::entityFactory<AllRoutingSimulator>)
  VEK_CHILD(vrfRoutingSimSm, SflowVrfRoutingSimSm::SflowVrfRoutingSimSmIs)
  VEK_CHILD(allBgpRouteInfoStatus, Vek::entityFactory<AllBgpRouteInfoStatus>)
  VEK_CHILD(bgpExportSm, SflowBgpExportSm::SflowBgpExportSmIs)
  VEK_CHILD(localStatus, Vek::entityFactory<LocalStatus>)
  VEK_CHILD(sflowSmManager, SflowSmManager::SflowSmManagerIs)
  VEK_FIELD(bool, initialized)
};

/// Holds the creator. The same inputs keep it; any others build a new one in its place.
class Root final : public Vek::Entity {
 public:
  using Entity::Entity;

  // The name is fixed, so the old and the new creator bear the same one while they overlap in
  // agentIs.
  static Vek::Ptr<AgentCreator> newAgent(const AgentCreator::Inputs& inputs);
  const Vek::Ptr<AgentCreator>& agent() const { return agent_.get(); }
  /// The new creator is complete before the old one is released, which then no longer publishes.
  const Vek::Ptr<AgentCreator>& agentIs(const AgentCreator::Inputs& inputs);
  // Makes no hand-over, as there is no successor: the manager still holds the published status
  // when it ends.
  Vek::Ptr<AgentCreator> agentDel() { return agent_.del(); }

 private:
  Vek::Child<&Root::newAgent> agent_{*this};
};

Vek::Ptr<Root> rootFactory(const Vek::Name& name);

}  // namespace Sflow::Agent
