#include "Simulators/BridgingSimulator.h"

namespace Bridging {

Vek::Ptr<BridgingSimulator> BridgingSimulator::BridgingSimulatorIs(
    const Vek::Name& name, const Vek::Ptr<const Config>& bridgingConfig,
    const Vek::Ptr<const Plenk::Bridging::Status>& plenkBridgingStatus,
    const Vek::Ptr<const Interface::EthIntfStatusDir>& ethIntfStatusDir,
    const Vek::Ptr<const Topology::Config>& topoConfig) {
  return Vek::make<BridgingSimulator>(
      name, Inputs{bridgingConfig, plenkBridgingStatus, ethIntfStatusDir, topoConfig});
}

BridgingSimulator::BridgingSimulator(const Vek::Name& name, const Inputs& inputs)
    : Entity(name),
      bridgingConfig_(*this, inputs.bridgingConfig),
      // A MAC table that could not be mounted counts as an empty one.
      plenkBridgingStatus_(inputs.plenkBridgingStatus ? inputs.plenkBridgingStatus
                                                      : Vek::make<Plenk::Bridging::Status>()),
      ethIntfStatusDir_(*this, inputs.ethIntfStatusDir),
      topoConfig_(*this, inputs.topoConfig) {
  if (inputs.ethIntfStatusDir) intfStatus_.follow(inputs.ethIntfStatusDir->intfStatus());
}

BridgingOutput BridgingSimulator::bridge(const BridgingInput& input) {
  const Pexon::EthAddr& dst = input.dstMac;
  if (input.virtualMac || dst == bridgingConfig()->routerMac()) return {.dstIsFabric = true};
  if (dst.isMulticast() && !dst.isBroadcast()) return {.dstIsMulticast = true};
  if (input.outIsRoutedPort) return {.destIntf = IntfSet::of(input.outIntf)};

  const U16 vlan = input.outVlan;
  if (vlan == 0 || vlan > VlanIdOrNone::max) return {.dropReason = DropReason::noOutputVlan};
  const Pexon::IntfId* known = plenkBridgingStatus_->host().find({vlan, dst});

  // A routed frame is a new frame: it may leave by the port by which the old one came.
  const bool bridged = input.outIntf.empty();
  if (bridged && !forwards(input.inIntf, vlan)) {
    return {.dropReason = DropReason::inputNotForwarding};
  }
  if (known && !dst.isBroadcast()) {
    if (bridged && *known == input.inIntf) return {.dropReason = DropReason::outputIsInput};
    return {.destIntf = IntfSet::of(*known)};
  }

  const FloodSet& flood = floodSet(vlan);
  if (!bridged) return {.destIntf = {.ports = flood.ports, .port = flood.first[0]}};
  const Pexon::IntfId other = flood.first[flood.first[0] == input.inIntf ? 1 : 0];
  return {.destIntf = {.ports = flood.ports - 1, .port = other}};
}

bool BridgingSimulator::forwards(Pexon::IntfId port, U16 vlan) const {
  const SwitchIntfConfig* config = bridgingConfig()->switchIntfConfig().find(port);
  if (!config || !config->carries(vlan) || topoConfig_.get()->blocked(port)) return false;
  const auto& status = ethIntfStatusDir_.get()->intfStatus(port);
  return status && status->linkStatus() == Interface::LinkStatus::up &&
         status->forwardingModel() > Interface::ForwardingModel::dataLink;
}

const BridgingSimulator::FloodSet& BridgingSimulator::floodSet(U16 vlan) {
  FloodSet& flood = floodSets_[vlan];
  if (flood.generation == generation_) return flood;

  flood = {.generation = generation_};
  for (const auto& [port, config] : bridgingConfig()->switchIntfConfig().items()) {
    if (!forwards(port, vlan)) continue;
    if (flood.ports < flood.first.size()) flood.first[flood.ports] = port;
    ++flood.ports;
  }
  return flood;
}

}  // namespace Bridging
