/*
 * Carries a Change into the agent's models and the hardware, stage by stage, and carries it back
 * if a stage fails. write() goes forward and notes in `progress_` how far it came; takeBack()
 * reads those notes and undoes the stages reached, the last one first. Most helpers write the step
 * from one state to another, so the way back is the same call with the states swapped. Routing
 * goes through one writer for each VRF in `vrfs_`, and a withdrawn VRF's writer must outlive the
 * whole change.
 */
#include "host/Writer/ModelWriter.h"

#include "host/Writer/Difference.h"
#include "host/Writer/Interfaces.h"
#include "host/Writer/Undo.h"

namespace Host {
namespace {

using Pexon::IntfId;
using Redundancy::RedundancyMode;

void writeSflowVrf(Sflow::Config& config, const L3::VrfName& name, const SflowVrfState& before,
                   const SflowVrfState& after) {
  // A listed entry is edited in place, so `before` must be what it holds: only collectors that
  // differ are written. A new VRF comes with an empty `before` and gets them all.
  auto entry = config.sflowVrfConfig(name);
  if (!entry) entry = Vek::make<Sflow::SflowVrfConfig>(name);
  entry->switchIpAddrIs(after.switchIpAddr);
  entry->srcIntfNameIs(after.srcIntfName.stringValue());
  writeDifference(
      before.collectors, after.collectors,
      [&](const std::string& host, U16 port) { entry->collectorHostAndPortIs(host, {host, port}); },
      [&](const std::string& host) { entry->collectorHostAndPortDel(host); });
  // Comes last, so that a new entry is listed only once it is filled.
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
        // A VRF that the earlier state lacks is compared with an empty one.
        writeSflowVrf(config, name, orEmpty(lookUp(before.vrfs, name)), vrf);
      },
      [&](const L3::VrfName& name) { config.sflowVrfConfigDel(name); });
}

/// No state on the way calls for a run mode that the last one does not: the mode counts only under
/// the stateful protocol, and the stages only in a switchover.
void writeRedundancy(Redundancy::RedundancyStatus& status, const RedundancyState& before,
                     const RedundancyState& after) {
  // Leaving the stateful protocol comes first, so that mode and stages then change while they do
  // not count.
  if (!after.stateful) status.protocolIs(Redundancy::RedundancyProtocol::simplex);
  // From switchover to active, the mode changes here, before the stages are deleted. From active
  // to switchover, this is skipped: the stages are filled in first and the mode follows below.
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

/// Writes the change, or else, `back`, the state before it.
void writeBridging(const Models& models, const Change& change, bool back) {
  // The cast gives both arms one type, so that `target` refers to the settings in place.
  const Settings& target = back ? static_cast<const Settings&>(change.before) : change;
  models.bridgingConfig->routerMacIs(target.routerMac);
  auto& virtualMacs = *models.vrMacStatus;
  virtualMacs.virtualRouterMacIs(target.virtualRouterMac);
  change.vrrpVirtualMacs.forEach([&](IntfId intf, const auto* before, const auto* after) {
    // Going back swaps the two sides. An interface without virtual MACs on one side is taken as
    // having an empty set there.
    writeDifference(
        orEmpty(back ? after : before), orEmpty(back ? before : after),
        [&](Pexon::EthAddr mac) { virtualMacs.vrrpVirtualMacIs({intf, mac}, true); },
        [&](Pexon::EthAddr mac) { virtualMacs.vrrpVirtualMacDel({intf, mac}); });
  });
  change.macTable.forEach([&](const VlanAndMac& key, const IntfId* before, const IntfId* after) {
    const IntfId* port = back ? before : after;
    // No port means that the state being written has no such entry.
    if (!port) return models.plenkBridgingStatus->hostDel({key.first, key.second});
    models.plenkBridgingStatus->hostIs({key.first, key.second}, *port);
  });
}

/// Writes `body` from one state towards another so that the agent acts on no half-written state:
/// what stops it comes first and what starts it last.
template <class Body>
void writeAroundTheAgent(const Models& models, const Settings& from, const Settings& to,
                         const Body& body) {
  const auto redundancy = [&] {
    writeRedundancy(*models.redundancyStatus, from.redundancy, to.redundancy);
  };
  // Standby is a mode that stops the agent, so it is written before the body; any other mode may
  // start it and waits until after.
  const bool standby = to.redundancy.stateful && to.redundancy.mode == RedundancyMode::standby;
  // Only switching off happens here. From disabled to enabled, nothing is written until the body
  // and the redundancy are done, and then the last line switches it on.
  if (!to.sflow.enabled) models.config->enabledIs(false);
  if (standby) redundancy();
  body();
  if (!standby) redundancy();
  models.config->enabledIs(to.sflow.enabled);
}

}  // namespace

ModelWriter::ModelWriter(const Models& models, Hardware& hardware,
                         const std::filesystem::path& netnsFolder, Say say)
    : models_(models), hardware_(hardware), namespaces_(netnsFolder, std::move(say)) {
  // The default state already holds this VRF, and writeRouting() adds writers only for VRFs that
  // had no state before.
  addVrf(L3::defaultVrf);
}

void ModelWriter::write(const Change& change) {
  // Notes left from an earlier change would make takeBack() undo work that this one never did.
  progress_ = {};
  writesTangled = false;
  try {
    writeForward(change);
  } catch (...) {
    // If this throws NotTakenBack, that replaces the first failure; otherwise the first failure
    // goes on to the caller.
    takeBack(change);
    throw;
  }
  // Past the last step that could call for a way back, the writers of withdrawn VRFs are no longer
  // needed.
  for (const auto& [name, vrf] : change.vrfs) {
    if (!vrf.held && vrf.before) vrfs_.erase(name);
  }
}

void ModelWriter::writeForward(const Change& change) {
  writeAroundTheAgent(models_, change.before, change, [&] {
    // Each stage is noted before its work starts, so that one that fails halfway is taken back
    // too.
    progress_.stage = Stage::hardware;
    writeHardware(models_, change.hardware);
    progress_.stage = Stage::ports;
    writePorts(models_, hardware_, change.interfaces);
    progress_.stage = Stage::bridging;
    writeBridging(models_, change, false);
    progress_.stage = Stage::routing;
    writeRouting(change);
    progress_.stage = Stage::sflow;
    writeSflow(*models_.config, change.before.sflow, change.sflow);
  });
}

void ModelWriter::takeBack(const Change& change) {
  try {
    const State& before = change.before;
    writeAroundTheAgent(models_, change, before, [&] {
      // Relies on the stages being declared in the order they are written. A failure in bridging
      // undoes bridging, ports and hardware, and leaves routing and sFlow alone.
      const auto reached = [&](Stage stage) { return progress_.stage >= stage; };
      if (reached(Stage::sflow)) writeSflow(*models_.config, change.sflow, before.sflow);
      if (reached(Stage::routing)) takeBackRouting(change);
      if (reached(Stage::bridging)) writeBridging(models_, change, true);
      if (reached(Stage::ports)) writePorts(models_, hardware_, change.interfaces, true);
      if (reached(Stage::hardware)) writeHardware(models_, before.hardware);
    });
  } catch (const std::bad_alloc&) {
    throw NotTakenBack("out of memory");
  } catch (const std::exception& failure) {
    throw NotTakenBack(failure.what());
  }
  // Even a way back that ran to its end counts as failed if the flag was raised since write()
  // began.
  if (std::exchange(writesTangled, false)) throw NotTakenBack("a step could not be undone");
}

// Does nothing for a VRF that has a writer. An id is used up only once a writer is in the map; if
// attach() then fails, the writer stays there for takeBackRouting() to remove.
void ModelWriter::addVrf(const L3::VrfName& name) {
  const auto [entry, added] = vrfs_.try_emplace(name, models_, namespaces_, name, nextVrfId_);
  if (!added) return;
  ++nextVrfId_;
  entry->second.attach();
}

void ModelWriter::writeRouting(const Change& change) {
  for (const auto& [name, vrf] : change.vrfs) {
    // Counted before the work, because a VRF that fails halfway must be taken back.
    ++progress_.vrfsWritten;
    if (vrf.held && !vrf.before) addVrf(name);
    if (vrf.held) vrfs_.at(name).write(vrf);
  }
  // Needs the writers of new VRFs, which the loop above has added, since an address is counted in
  // the routes of its VRF.
  change.interfaces.forEach([&](IntfId intf, const auto* before, const auto* after) {
    writeAddressing(change, intf, orEmpty<Addressing>(before), orEmpty<Addressing>(after));
    // Counted after the work, unlike the VRFs: writeAddressing() undoes itself when it fails, and
    // must not be taken back a second time.
    ++progress_.addressesWritten;
  });
  // A withdrawn VRF's writer stays until the whole change is written, so that it can come back.
  for (const auto& [name, vrf] : change.vrfs) {
    if (vrf.held || !vrf.before) continue;
    ++progress_.vrfsWithdrawn;
    vrfs_.at(name).withdraw(*vrf.before);
  }
  writeDifference(
      change.before.tunnelDecap, change.tunnelDecap,
      [&](const Pexon::IpGenAddr& address) { models_.tunnelConfig->decapAddrIs(address, true); },
      [&](const Pexon::IpGenAddr& address) { models_.tunnelConfig->decapAddrDel(address); });
}

/// Undoes what writeRouting() wrote, its last part first.
void ModelWriter::takeBackRouting(const Change& change) {
  writeDifference(
      change.tunnelDecap, change.before.tunnelDecap,
      [&](const Pexon::IpGenAddr& address) { models_.tunnelConfig->decapAddrIs(address, true); },
      [&](const Pexon::IpGenAddr& address) { models_.tunnelConfig->decapAddrDel(address); });
  // The loops below repeat the order and conditions of writeRouting(), so the counts pick out the
  // same elements. If the second of three withdrawals failed, the count is 2: the first two are
  // restored and the third is left alone.
  size_t withdrawn = progress_.vrfsWithdrawn;
  for (const auto& [name, vrf] : change.vrfs) {
    if (vrf.held || !vrf.before || withdrawn == 0) continue;
    --withdrawn;
    vrfs_.at(name).restore(*vrf.before);
  }
  size_t addressed = progress_.addressesWritten;
  change.interfaces.forEach([&](IntfId intf, const auto* before, const auto* after) {
    if (addressed == 0) return;
    --addressed;
    takeBackAddressing(change, intf, orEmpty<Addressing>(before), orEmpty<Addressing>(after));
  });
  size_t written = progress_.vrfsWritten;
  for (const auto& [name, vrf] : change.vrfs) {
    if (written == 0) break;
    --written;
    // There may be no writer, if making it was what failed.
    const auto writer = vrfs_.find(name);
    if (!vrf.held || writer == vrfs_.end()) continue;
    writer->second.takeBack(vrf);
    if (vrf.before) continue;
    // A VRF that is new with this change has nothing to return to, so its writer goes as well.
    writer->second.withdraw({});
    vrfs_.erase(writer);
  }
}

void ModelWriter::countAddressing(const Change& change, Use use, IntfId intf,
                                  const Addressing& addressing) {
  RouteWriter& routes = vrfs_.at(addressing.vrf).routes();
  const auto configured = [&](const Pexon::IpGenPrefix& prefix) {
    return change.route(addressing.vrf, prefix);
  };
  // The addresses share one numbering, IPv4 first, so that allOrNothing() can step through both
  // families. With an IPv4 and two IPv6 addresses, index 2 is the second IPv6 one; without IPv4,
  // index 0 is the first.
  const size_t ipv4 = addressing.ipv4 ? 1 : 0;
  const auto count = [&](Use way, size_t i) {
    if (i < ipv4) return routes.countAddress(way, intf, *addressing.ipv4, configured);
    routes.countAddress(way, intf,
                        *std::next(addressing.ipv6.begin(), static_cast<std::ptrdiff_t>(i - ipv4)),
                        configured);
  };
  allOrNothing(
      ipv4 + addressing.ipv6.size(), [&](size_t i) { count(use, i); },
      [&](size_t i) { count(opposite(use), i); });
}

void ModelWriter::writeAddressing(const Change& change, IntfId intf, const Addressing& before,
                                  const Addressing& after) {
  if (before == after) return;
  // A VRF that is about to go takes its routes with it.
  const bool drops = change.holdsVrf(before.vrf);
  if (drops) countAddressing(change, Use::drop, intf, before);
  // The old addresses are uncounted by now, so whatever fails from here on must count them again,
  // under the same condition as they were dropped.
  orUndo(
      [&] {
        countAddressing(change, Use::add, intf, after);
        orUndo([&] { writeIpStatuses(models_, intf, before, after); },
               [&] {
                 writeIpStatuses(models_, intf, after, before);
                 countAddressing(change, Use::drop, intf, after);
               });
      },
      [&] {
        if (drops) countAddressing(change, Use::add, intf, before);
      });
}

// Reverses a finished writeAddressing(), step by step from its end. It has no undo of its own: a
// failure here reaches takeBack(), which reports it as NotTakenBack.
void ModelWriter::takeBackAddressing(const Change& change, IntfId intf, const Addressing& before,
                                     const Addressing& after) {
  if (before == after) return;
  writeIpStatuses(models_, intf, after, before);
  countAddressing(change, Use::drop, intf, after);
  if (change.holdsVrf(before.vrf)) countAddressing(change, Use::add, intf, before);
}

}  // namespace Host
