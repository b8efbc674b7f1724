#include "Sflow/Agent/AgentCreator.h"

#include <cstdlib>

#include "Ombrelyx/TraceRing.h"
#include "PacketAccess/EthDevPam.h"
#include "Sflow/Trace.h"

namespace Sflow::Agent {

AgentCreator::AgentCreator(Vek::Name name, Inputs inputs)
    : Entity(std::move(name)), inputs_(std::move(inputs)) {
  handleConstructor();
}

AgentCreator::~AgentCreator() {
  deviceIntfStatusDirDel();
  pamDesiredIntfDirDel();
  ethDevPamCollectionDel();
  bridgingSimDel();
  routing6SimDel();
  allTunnelSimDel();
  allRoutingSimDel();
  vrfRoutingSimSmDel();
  allBgpRouteInfoStatusDel();
  bgpExportSmDel();
  localStatusDel();
  sflowSmManagerDel();
}

void AgentCreator::handleConstructor() {
  initializedIs(true);
  deviceIntfStatusDirIs("disd");
  pamDesiredIntfDirIs("pdid");
  ethDevPamCollectionIs("edpc");
  bridgingSimIs("bridgingSim", inputs_.bridgingConfig, inputs_.plenkBridgingStatus,
                inputs_.ethIntfStatusDir, inputs_.topoConfig);
  routing6SimIs(L3::defaultVrf.stringValue(), inputs_.routing6Info, inputs_.route6Status,
                inputs_.forwarding6Status, inputs_.arpPlenk, inputs_.arpPlenkVrfIdMap);
  allRoutingSimIs("allRoutingSim");
  allTunnelSimIs("allTunnelSim");
  vrfRoutingSimSmIs(SflowVrfRoutingSimSm::Inputs{
      .routingInfo = inputs_.routingInfo,
      .routeStatus = inputs_.routeStatus,
      .forwardingStatus = inputs_.forwardingStatus,
      .tunnelConfig = inputs_.tunnelConfig,
      .routingVrfInfoDir = inputs_.routingVrfInfoDir,
      .allTunnelSim = allTunnelSim(),
      .allRoutingSim = allRoutingSim(),
      .allBgpRouteInfoStatus = allBgpRouteInfoStatus(),
      .entityManager = inputs_.entityManager,
      .arpPlenk = inputs_.arpPlenk,
      .arpPlenkVrfIdMap = inputs_.arpPlenkVrfIdMap,
  });
  allBgpRouteInfoStatusIs("allBgpRouteInfoStatus");
  bgpExportSmIs(SflowBgpExportSm::Inputs{
      .bgpExportStatusDir = inputs_.bgpExportStatusDir,
      .bgpExportStatus6Dir = inputs_.bgpExportStatus6Dir,
      .allBgpRouteInfoStatus = allBgpRouteInfoStatus(),
      .entityManager = inputs_.entityManager,
  });
  localStatusIs("localStatus");

  if (!std::getenv("OMBRELYX_DISABLE")) {
    Ombrelyx::SizeSpec size;
    size.fill(32);
    // In a directory that is not ours alone, the process id keeps the rings apart.
    const std::string fileName = name() + (std::getenv("OMBRELYXDIR") ? "" : "-%d") + ".zx";
    VEK_TRACE(Trace::agent, 8, "Agent::" << "handleConstructor" << " zxPrefix:" << fileName);
    Ombrelyx::initialize(fileName, size, nullptr, 0, 24);
  }
  createSmManager();
}

void AgentCreator::createSmManager() {
  sflowSmManagerIs(SflowSmManager::Inputs{
      .config = inputs_.config,
      .counterConfig = inputs_.counterConfig,
      .status = inputs_.status,
      .ipStatus = inputs_.ipStatus,
      .hwStatus = inputs_.hwStatus,
      .hwConfig = inputs_.hwConfig,
      .allIntfStatusDir = inputs_.allIntfStatusDir,
      .allIntfStatusLocalDir = inputs_.allIntfStatusLocalDir,
      .kniStatus = inputs_.kniStatus,
      .ethIntfStatusDir = inputs_.ethIntfStatusDir,
      .ethIntfConfigDir = inputs_.ethIntfConfigDir,
      .ethPhyIntfConfigDir = inputs_.ethPhyIntfConfigDir,
      .ethPhyIntfStatusDir = inputs_.ethPhyIntfStatusDir,
      .ethLagIntfConfigDir = inputs_.ethLagIntfConfigDir,
      .ethLagIntfStatusDir = inputs_.ethLagIntfStatusDir,
      .deviceIntfStatusDir = deviceIntfStatusDir(),
      .pamDesiredIntfDir = pamDesiredIntfDir(),
      .ethDevPamCollection = ethDevPamCollection(),
      .bridgingSim = bridgingSim(),
      .allTunnelSim = allTunnelSim(),
      .allRoutingSim = allRoutingSim(),
      .allBgpRouteInfoStatus = allBgpRouteInfoStatus(),
      .bgpAttrInfoStatusDir = inputs_.bgpAttrInfoStatusDir,
      .bgpExportStatusDir = inputs_.bgpExportStatusDir,
      .bgpExportStatus6Dir = inputs_.bgpExportStatus6Dir,
      .topoConfig = inputs_.topoConfig,
      .localStatus = localStatus(),
      .routing6Sim = routing6Sim(),
      .ip6Status = inputs_.ip6Status,
      .routingHwStatus = inputs_.routingHwStatus,
      .allVrfStatusLocal = inputs_.allVrfStatusLocal,
      .runModeContainer = inputs_.runModeContainer,
      .vrMacStatus = inputs_.vrMacStatus,
      .lacpStatus = inputs_.lacpStatus,
      .lacpCounters = inputs_.lacpCounters,
  });
}

namespace {

/// Leaves to the successor what both agents share, so that the old one's going, whenever it comes,
/// takes none of it.
void handOver(const AgentCreator& replaced, const AgentCreator& successor) {
  // Both managers write the one published status. Left with it, the old one would delete, as it
  // goes, the VRF entries that the new one has just published.
  replaced.sflowSmManager()->statusDel();
  // One unmount undoes every mount of a path, the new manager's of the same tables included.
  replaced.bgpExportSm()->mountsHandedTo(*successor.bgpExportSm());
  // A port's frame source has one reader, and a close leaves it with none, whoever opened it last.
  const Interface::EthDevPamCollection& pams = *replaced.ethDevPamCollection();
  for (const Pexon::IntfId intf : pams.intfPam().keys()) {
    if (const auto pam = Vek::dynamicCast<Pexon::EthDevPam>(pams.intfPam(intf))) {
      pam->enabledIs(false);
    }
  }
}

}  // namespace

const Vek::Ptr<AgentCreator>& Root::agentIs(const AgentCreator::Inputs& inputs) {
  const Vek::Ptr<AgentCreator> replaced = agent();
  agent_.is(inputs);
  if (replaced && replaced != agent()) handOver(*replaced, *agent());
  return agent();
}

Vek::Ptr<AgentCreator> Root::newAgent(const AgentCreator::Inputs& inputs) {
  return Vek::make<AgentCreator>("SflowAgent", inputs);
}

Vek::Ptr<Root> rootFactory(const Vek::Name& name) { return Vek::make<Root>(name); }

}  // namespace Sflow::Agent
