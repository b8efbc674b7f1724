/*
 * Decides which sFlow machines exist, from the configured enabled flag and the run mode.
 * Construction, a change of either and a rebound input all end in handleConfigEnabled, which runs
 * an enabling or a disabling pass. Both passes may be repeated, since they look at what is there
 * and not at what changed. The machines write the local status, and the published status is
 * touched only while the agent is active, because in standby it belongs to the peer.
 */
#include "Sflow/Agent/SflowSmManager.h"

#include "Ombrelyx/TraceRing.h"
#include "Sflow/Control/FabricDevice.h"
#include "Sflow/Trace.h"

namespace Sflow::Agent {

Vek::Ptr<SflowSmManager> SflowSmManager::SflowSmManagerIs(Inputs inputs) {
  return Vek::make<SflowSmManager>(std::move(inputs));
}

// Everything is attached before the first pass, which may already create machines.
SflowSmManager::SflowSmManager(Inputs inputs) : Machine(std::move(inputs)) {
  // Takes over the send flags already published before the first pass mirrors local flags the
  // other way.
  if (status()) status_.reactor().copySendFlagsBack();
  // Picks up the VRF entries that exist already; later ones arrive through onSflowVrfStatus.
  if (localStatus()) localSflowVrfStatus_.follow(localStatus()->sflowVrfStatus());
  handleInitialized();
}

// Runs against the order of creation: both machines were given the member-to-LAG map, so it goes
// last.
SflowSmManager::~SflowSmManager() {
  sflowControlSmDel();
  configSmDel();
  memberIntfToLagIntfDel();
}

void SflowSmManager::handleInitialized() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowSmManager::handleInitialized()");
  initializedIs(true);
  handleConfigEnabled();
}

// A change of run mode is just one more pass. With sFlow enabled in standby only the control
// machine was made; on turning active, this adds the configuration machine.
void SflowSmManager::handleRunMode() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowSmManager::handleRunMode()");
  handleConfigEnabled();
}

void SflowSmManager::handleConfigEnabled() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowSmManager::handleConfigEnabled()");
  // Both passes use these handles without further checks.
  if (!config() || !status() || !localStatus() || !inputs_.hwConfig) return;
  if (config()->enabled()) {
    enable();
  } else {
    disable();
  }
}

/// Makes what is missing. Going to standby removes nothing.
void SflowSmManager::enable() {
  VEK_TRACE(Trace::agent, 0, " SflowConfig::enabled is True. Initialize Sm's  ");
  // Must precede both machines, which receive it as an input.
  memberIntfToLagIntfIs();
  if (publishing()) {
    status()->activeIs(true);
    if (!configSm()) createConfigSm();
  }
  // Made in standby too, unlike the configuration machine.
  if (!sflowControlSm()) createControlSm();
  // Needs the control machine, whose common data it fills.
  handleDscpCapability();
  handleLocalSflowVrfStatus();
  handleLocalRunIntfForPolling();
  // In standby the local flags changed unpublished, and the peer's send flags overrode ours.
  if (publishing()) deriveSendFlags();
  // Follows deriveSendFlags, so that the flags it mirrors are the ones just derived.
  mirrorFlags();
}

// The status it gets is the local one; what it writes reaches the published status through the
// mirror alone.
void SflowSmManager::createConfigSm() {
  configSmIs(ConfigSm::Inputs{
      .sflowConfig = config(),
      .ipStatus = inputs_.ipStatus,
      .ethPhyIntfStatusDir = inputs_.ethPhyIntfStatusDir,
      .ethLagIntfStatusDir = inputs_.ethLagIntfStatusDir,
      .sflowHwConfig = inputs_.hwConfig,
      .sflowStatus = localStatus(),
      .allVrfStatusLocal = inputs_.allVrfStatusLocal,
      .ticker = Vek::activityManager()->clock(),
      .ip6Status = inputs_.ip6Status,
      .memberIntfToLagIntf = memberIntfToLagIntf(),
  });
}

// Like the configuration machine, it is given the local status. It also receives the run mode, as
// it exists in both modes.
void SflowSmManager::createControlSm() {
  sflowControlSmIs(SflowControlSm::Inputs{
      .hwConfig = inputs_.hwConfig,
      .sflowConfig = config(),
      .bridgingSim = inputs_.bridgingSim,
      .allTunnelSim = inputs_.allTunnelSim,
      .allRoutingSim = inputs_.allRoutingSim,
      .allBgpRouteInfoStatus = inputs_.allBgpRouteInfoStatus,
      .bgpAttrInfoStatusDir = inputs_.bgpAttrInfoStatusDir,
      .bgpExportStatusDir = inputs_.bgpExportStatusDir,
      .bgpExportStatus6Dir = inputs_.bgpExportStatus6Dir,
      .topoConfig = inputs_.topoConfig,
      .ethIntfConfigDir = inputs_.ethIntfConfigDir,
      .ethIntfStatusDir = inputs_.ethIntfStatusDir,
      .ethPhyIntfStatusDir = inputs_.ethPhyIntfStatusDir,
      .ethLagIntfStatusDir = inputs_.ethLagIntfStatusDir,
      .hwStatus = inputs_.hwStatus,
      .allIntfStatusDir = inputs_.allIntfStatusDir,
      .allIntfStatusLocalDir = inputs_.allIntfStatusLocalDir,
      .deviceIntfStatusDir = inputs_.deviceIntfStatusDir,
      .kniStatus = inputs_.kniStatus,
      .pamDesiredIntfDir = inputs_.pamDesiredIntfDir,
      .ethDevPamCollection = inputs_.ethDevPamCollection,
      .sflowStatus = localStatus(),
      .ticker = Vek::activityManager()->clock(),
      .routing6Sim = inputs_.routing6Sim,
      .allVrfStatusLocal = inputs_.allVrfStatusLocal,
      .ipStatus = inputs_.ipStatus,
      .ip6Status = inputs_.ip6Status,
      .runModeContainer = runModeContainer(),
      .vrMacStatus = inputs_.vrMacStatus,
      .lacpStatus = inputs_.lacpStatus,
      .lacpCounters = inputs_.lacpCounters,
      .memberIntfToLagIntf = memberIntfToLagIntf(),
  });
}

// The configuration machine holds hwConfig, so it goes before publishIdleState clears that. The
// control machine goes after it, so that the last counter update still finds it.
void SflowSmManager::disable() {
  VEK_TRACE(Trace::agent, 0, " SflowConfig::enabled is False. Destroy Sm's ");
  memberIntfToLagIntfDel();
  configSmDel();
  if (publishing()) publishIdleState();
  sflowControlSmDel();

  // Nothing runs now. Left set, these would be published, or open sockets, at a later pass; and a
  // port that came back while it was still listed would never get its poller.
  localStatus()->pollingEnabledIs(false);
  // Stays behind the removal of the control machine, which also holds this status.
  localStatus()->runIntfForPollingDelAll();
  for (const L3::VrfName& vrf : localStatus()->sflowVrfStatus().keys()) {
    localStatus()->sflowVrfStatus(vrf)->sendSflowDatagramsIs(false);
  }
  // In standby only the local status is reset; the published one is left to the active peer.
  if (!publishing()) return;
  // The control machine's end has cleared this through the mirror, unless it ended in standby.
  status()->sendSflowDatagramsIs(false);
  // Written last, when the other published flags are already down.
  status()->activeIs(false);
}

// Requires publishing(), which disable checks. The VRF entries themselves stay; only their flags
// are cleared.
void SflowSmManager::publishIdleState() {
  for (const L3::VrfName& vrf : status()->sflowVrfStatus().keys()) {
    const Vek::Ptr<SflowVrfStatus> entry = status()->sflowVrfStatus(vrf);
    entry->sendSflowDatagramsIs(false);
    entry->sendingSflowDatagramsIs(false);
  }
  // Called while the control machine still exists.
  doUpdateCounters();
  inputs_.hwConfig->enabledIs(false);
  inputs_.hwConfig->runIntfDelAll();
  status()->runIntfForPollingDelAll();
  status()->sendingSflowDatagramsIs(false);
  status()->pollingEnabledIs(false);
}

void SflowSmManager::handleDscpCapability() {
  // Reactors call this at any time, also while sFlow is disabled and there is no control machine
  // to inform.
  if (!config() || !config()->enabled() || !sflowControlSm() || !routingHwStatus()) return;
  const bool supported = routingHwStatus()->sflowDscpRewriteSupported();
  const bool truncated = routingHwStatus()->sflowFrameTruncated();
  // Both capabilities are passed on even when rewriting is unsupported; only the request to the
  // device depends on it.
  sflowControlSm()->smCommonData()->sflowDscpRewriteSupportedIs(supported);
  sflowControlSm()->smCommonData()->sflowFrameTruncatedIs(truncated);
  VEK_TRACE(Trace::agent, 0,
            "Routing Hw Status: Dscp/Tc rewrite = " << supported
                                                    << ", truncated samples = " << truncated);
  VEK_TRACE(Trace::agent, 0, "Sflow config: Dscp/Tc rewrite = " << config()->rewriteDscp());
  if (!supported) return;

  // The configured value is sent whether true or false, so switching the rewrite off reaches the
  // device as well. Each enabling pass repeats the request.
  const std::string outcome = FabricDevice::requestDscpRewrite(config()->rewriteDscp());
  VEK_TRACE(Trace::agent, 0, outcome);
  Ombrelyx::message(outcome);
}

}  // namespace Sflow::Agent
