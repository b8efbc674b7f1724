#include "host/Writer/ModelWriter.h"

#include "host/Writer/Difference.h"
#include "host/Writer/Interfaces.h"

namespace Host {
namespace {

using Pexon::IntfId;
using Redundancy::RedundancyMode;

void writeSflowVrf(Sflow::Config& config, const L3::VrfName& name, const SflowVrfState& before,
                   const SflowVrfState& after) {
  auto entry = config.sflowVrfConfig(name);
  if (!entry) entry = Vek::make<Sflow::SflowVrfConfig>(name);
  entry->switchIpAddrIs(after.switchIpAddr);
  entry->srcIntfNameIs(after.srcIntfName.stringValue());
  writeDifference(
      before.collectors, after.collectors,
      [&](const std::string& host, U16 port) { entry->collectorHostAndPortIs(host, {host, port}); },
      [&](const std::string& host) { entry->collectorHostAndPortDel(host); });
  config.sflowVrfConfigIs(name, entry);
}

/// All but `enabled`.
void writeSflow(Sflow::Config& config, const SflowState& before, const SflowState& after) {
  config.samplingEnabledIs(after.samplingEnabled);
  config.sampleRateIs(after.sampleRate);
  config.pollingIntervalIs(after.pollingInterval);
  config.outputInterfaceIs(after.outputInterface);
  config.switchExtensionIs(after.switchExtension);
  config.routerExtensionIs(after.routerExtension);
  config.rewriteDscpIs(after.rewriteDscp);
  writeDifference(
      before.disabledIntf, after.disabledIntf,
      [&](IntfId intf) { config.disabledIntfIs(intf, true); },
      [&](IntfId intf) { config.disabledIntfDel(intf); });
  writeDifference(
      before.vrfs, after.vrfs,
      [&](const L3::VrfName& name, const SflowVrfState& vrf) {
        writeSflowVrf(config, name, orEmpty(lookUp(before.vrfs, name)), vrf);
      },
      [&](const L3::VrfName& name) { config.sflowVrfConfigDel(name); });
}

/// No state on the way calls for a run mode that the last one does not: the mode counts only under
/// the stateful protocol, and the stages only in a switchover.
void writeRedundancy(Redundancy::RedundancyStatus& status, const RedundancyState& before,
                     const RedundancyState& after) {
  if (!after.stateful) status.protocolIs(Redundancy::RedundancyProtocol::simplex);
  if (after.mode != RedundancyMode::switchover) status.modeIs(after.mode);
  writeDifference(
      before.switchoverStage, after.switchoverStage,
      [&](const std::string& stage, bool done) { status.switchoverStageIs(stage, done); },
      [&](const std::string& stage) { status.switchoverStageDel(stage); });
  status.modeIs(after.mode);
  if (after.stateful) status.protocolIs(Redundancy::RedundancyProtocol::stateful);
}

void writeHardware(const Models& models, const HardwareState& hardware) {
  models.hwStatus->hardwareOutputInterfaceIs(hardware.hardwareOutputInterface);
  models.routingHwStatus->sflowDscpRewriteSupportedIs(hardware.sflowDscpRewriteSupported);
  models.routingHwStatus->sflowFrameTruncatedIs(hardware.sflowFrameTruncated);
}

void writeBridging(const Models& models, const Change& change) {
  models.bridgingConfig->routerMacIs(change.routerMac);
  auto& virtualMacs = *models.vrMacStatus;
  virtualMacs.virtualRouterMacIs(change.virtualRouterMac);
  change.vrrpVirtualMacs.forEach([&](IntfId intf, const auto* before, const auto* after) {
    writeDifference(
        orEmpty(before), orEmpty(after),
        [&](Pexon::EthAddr mac) { virtualMacs.vrrpVirtualMacIs({intf, mac}, true); },
        [&](Pexon::EthAddr mac) { virtualMacs.vrrpVirtualMacDel({intf, mac}); });
  });
  change.macTable.forEach([&](const VlanAndMac& key, const IntfId* /*before*/, const IntfId* port) {
    if (!port) return models.plenkBridgingStatus->hostDel({key.first, key.second});
    models.plenkBridgingStatus->hostIs({key.first, key.second}, *port);
  });
}

}  // namespace

ModelWriter::ModelWriter(const Models& models, Hardware& hardware,
                         const std::filesystem::path& netnsFolder, Say say)
    : models_(models), hardware_(hardware), namespaces_(netnsFolder, std::move(say)) {
  addVrf(L3::defaultVrf);
}

void ModelWriter::write(const Change& change) {
  const State& before = change.before;
  const auto redundancy = [&] {
    writeRedundancy(*models_.redundancyStatus, before.redundancy, change.redundancy);
  };
  // What stops the agent comes first and what starts it last, so it acts on no half-written state.
  const bool standby =
      change.redundancy.stateful && change.redundancy.mode == RedundancyMode::standby;
  if (!change.sflow.enabled) models_.config->enabledIs(false);
  if (standby) redundancy();

  writeHardware(models_, change.hardware);
  writePorts(models_, hardware_, change.interfaces);
  writeBridging(models_, change);
  writeRouting(change);
  writeSflow(*models_.config, before.sflow, change.sflow);

  if (!standby) redundancy();
  models_.config->enabledIs(change.sflow.enabled);
}

void ModelWriter::addVrf(const L3::VrfName& name) {
  vrfs_.try_emplace(name, models_, namespaces_, name, nextVrfId_++);
}

void ModelWriter::writeRouting(const Change& change) {
  for (const auto& [name, vrf] : change.vrfs) {
    if (vrf.held && !vrf.before) addVrf(name);
    if (vrf.held) vrfs_.at(name).write(vrf);
  }
  change.interfaces.forEach([&](IntfId intf, const auto* before, const auto* after) {
    writeAddressing(change, intf, orEmpty<Addressing>(before), orEmpty<Addressing>(after));
  });
  for (const auto& [name, vrf] : change.vrfs) {
    if (vrf.held || !vrf.before) continue;
    vrfs_.at(name).withdraw(*vrf.before);
    vrfs_.erase(name);
  }
  writeDifference(
      change.before.tunnelDecap, change.tunnelDecap,
      [&](const Pexon::IpGenAddr& address) { models_.tunnelConfig->decapAddrIs(address, true); },
      [&](const Pexon::IpGenAddr& address) { models_.tunnelConfig->decapAddrDel(address); });
}

void ModelWriter::writeAddressing(const Change& change, IntfId intf, const Addressing& before,
                                  const Addressing& after) {
  if (before == after) return;
  const auto count = [&](Use use, const Addressing& addressing) {
    RouteWriter& routes = vrfs_.at(addressing.vrf).routes();
    const auto configured = [&](const Pexon::IpGenPrefix& prefix) {
      return change.route(addressing.vrf, prefix);
    };
    if (addressing.ipv4) routes.countAddress(use, intf, *addressing.ipv4, configured);
    for (const auto& address : addressing.ipv6) routes.countAddress(use, intf, address, configured);
  };
  // A VRF that is about to go takes its routes with it.
  if (change.holdsVrf(before.vrf)) count(Use::drop, before);
  count(Use::add, after);
  writeIpStatuses(models_, intf, before, after);
}

}  // namespace Host
