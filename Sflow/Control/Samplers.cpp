// The control machine asks for packet access on each sampled interface, and gives the interface a
// sampler machine once the platform has provided it.

#include "Sflow/Control/SflowControlSm.h"
#include "Sflow/Sampling/Interfaces.h"
#include "Sflow/Trace.h"

namespace Sflow {

// Repeating the call changes nothing, because the directory is written only when the wish differs
// from what it holds. Sampler machines are not touched here; doAddOrDelSamplerSm decides on those.
void SflowControlSm::handleRunIntfForSampler(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8, "SflowControlSm::" << "handleRunIntfForSampler" << "(" << intf << ")");
  Interface::PamDesiredIntfDir& requests = *inputs_.pamDesiredIntfDir;
  const bool wanted = hwConfig()->runIntf(intf) && sflowStatus()->sendSflowDatagrams();
  const bool was = requests.intfDesired(intf);
  if (wanted && !was) requests.intfDesiredIs(intf, true);
  if (!wanted && was) requests.intfDesiredDel(intf);
  VEK_TRACE(Trace::sm, 2,
            "Intf " << intf
                    << (wanted ? " is in pamDesiredIntfDir." : " is not in pamDesiredIntfDir.")
                    << " wasInDesiredDir=" << was);
}

/// Requests outlive the control machine that placed them.
void SflowControlSm::withdrawStaleRequests() {
  // Only interfaces outside the run list need this pass: handleRunIntfForSampler finds them
  // unwanted and deletes the request. Requests for listed interfaces are settled by
  // doResynchPollersAndSamplers, which start-up reaches next.
  for (const Pexon::IntfId intf : inputs_.pamDesiredIntfDir->intfDesired().keys()) {
    if (!hwConfig()->runIntf(intf)) handleRunIntfForSampler(intf);
  }
}

void SflowControlSm::handleSamplingState() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::handleSamplingState()");
  // Requests are brought up to date first, then the machines of interfaces that have a
  // packet-access object. When sending stops, the first step withdraws the requests and the second
  // removes the machines, even while their objects are still there.
  for (const Pexon::IntfId intf : hwConfig()->runIntf().keys()) handleRunIntfForSampler(intf);
  handleDevicePam();
}

void SflowControlSm::handleDevicePam(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SflowControlSm::handleDevicePam(Pexon::IntfId)" << " for " << intf);
  doAddOrDelSamplerSm(intf);
}

void SflowControlSm::handleDevicePam() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::handleDevicePam()");
  for (const Pexon::IntfId intf : ethDevPamCollection()->intfPam().keys()) {
    VEK_TRACE(Trace::sm, 8, "calling handledevice pam with intf");
    handleDevicePam(intf);
  }
}

void SflowControlSm::handleIntfConfig(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SflowControlSm::handleIntfConfig(Pexon::IntfId)" << " for " << intf);
  // An interface that comes back may have another ifIndex.
  smCommonData()->ifIndexCacheDel(intf);
  // Both kinds of machine need the interface's configuration and status, so both are decided anew.
  doAddOrDelSamplerSm(intf);
  doAddOrDelPollerSm(intf);
}

// Decides from the present state alone and not from what changed, so the handlers for
// configuration, sending and packet access can all end here, in whatever order they run.
void SflowControlSm::doAddOrDelSamplerSm(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SflowControlSm::doAddOrDelSamplerSm(Pexon::IntfId)" << " for " << intf);
  const bool hasConfig = ethIntfConfigDir()->intfConfig().contains(intf);
  const bool hasStatus = inputs_.ethIntfStatusDir->intfStatus().contains(intf);
  const bool hasPam = ethDevPamCollection()->intfPam().contains(intf);
  const bool hasMachine = allSamplerSm().contains(intf);
  const bool inRunIntf = hwConfig()->runIntf(intf);
  const bool send = sflowStatus()->sendSflowDatagrams();
  VEK_TRACE(Trace::sm, 2,
            "eic " << presence(hasConfig) << " eis " << presence(hasStatus) << " intfPam "
                   << presence(hasPam) << " samplerSm " << presence(hasMachine) << " inRunIntf "
                   << inRunIntf << " send " << send);

  // All six must hold. An interface that has everything but the sending flag, for example, loses
  // its machine or gets none.
  const bool keep = hasConfig && hasStatus && inRunIntf && hasPam && send && hwConfig()->enabled();
  // An existing machine is handed nothing new here, so a new agent or receiver would not reach it.
  // doDestroyApiAll therefore removes the machines before it drops those two.
  if (keep && hasMachine) {
    VEK_TRACE(Trace::sm, 2, "samplerSm for " << intf << " already exists");
  } else if (keep) {
    VEK_TRACE(Trace::sm, 2, "Creating samplerSm  for intf " << intf);
    createSamplerSm(intf);
  } else if (hasMachine) {
    VEK_TRACE(Trace::sm, 2, "Deleting samplerSm for intf " << intf);
    removeSamplerSm(intf);
  }
}

// Hands its result over through dataSource(), which the next call overwrites, so a caller must
// read it at once. The caller must also have found the interface's configuration and status
// beforehand.
void SflowControlSm::doCreateDataSource(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8, "SflowControlSm::" << "doCreateDataSource" << "(" << intf << ")");
  const auto& config = ethIntfConfigDir()->intfConfig(intf);
  const auto& status = inputs_.ethIntfStatusDir->intfStatus(intf);
  if (isLag(intf)) {
    dataSourceIs(Api::ethLagIntfDataSourceFactory(intf.stringValue(), config, status));
  } else {
    // A physical port can be a member of a LAG, so its data source also gets the LACP state and
    // the map from member to LAG.
    dataSourceIs(Api::ethPhyIntfDataSourceFactory({
        .name = intf.stringValue(),
        .config = config,
        .status = status,
        .lacpStatus = inputs_.lacpStatus,
        .lacpCounters = inputs_.lacpCounters,
        .intfId = intf,
        .ethLagIntfStatusDir = inputs_.ethLagIntfStatusDir,
        .memberIntfToLagIntf = inputs_.memberIntfToLagIntf,
    }));
  }
}

void SflowControlSm::createSamplerSm(Pexon::IntfId intf) {
  doCreateDataSource(intf);
  // Agent and receiver are passed on as they stand, so doCreateApiAll must have made them by now.
  // Start-up keeps to this by configuring the packet-access manager only afterwards.
  VEK_ASSERT(apiReceiver());
  allSamplerSmIs({
      .intfName = intf,
      .ethIntfStatusDir = inputs_.ethIntfStatusDir,
      .deviceIntfStatusDir = deviceIntfStatusDir(),
      .sflowHwStatus = hwStatus(),
      .sflowConfig = sflowConfig(),
      .bridgingSim = inputs_.bridgingSim,
      .allRoutingSim = inputs_.allRoutingSim,
      .allTunnelSim = inputs_.allTunnelSim,
      .allBgpRouteInfoStatus = inputs_.allBgpRouteInfoStatus,
      .bgpAttrInfoStatusDir = inputs_.bgpAttrInfoStatusDir,
      .bgpExportStatusDir = inputs_.bgpExportStatusDir,
      .bgpExportStatus6Dir = inputs_.bgpExportStatus6Dir,
      .agent = apiAgent(),
      .ds = dataSource(),
      .receiver = apiReceiver(),
      .pam = Vek::dynamicCast<const Pexon::EthDevPam>(ethDevPamCollection()->intfPam(intf)),
      .sflowStatus = sflowStatus(),
      .smCommonData = smCommonData(),
      .routing6Sim = inputs_.routing6Sim,
      .ipStatus = ipStatus(),
      .ip6Status = inputs_.ip6Status,
      .runModeContainer = runModeContainer(),
      .vrMacStatus = inputs_.vrMacStatus,
      .appDmaRxPackets = appDmaRxPackets(),
  });
}

void SflowControlSm::removeSamplerSm(Pexon::IntfId intf) {
  // doDestroyApiAll calls this for each interface in the run list, with or without a machine,
  // hence the test. The machine is told while the table still holds it.
  if (const auto& samplerSm = allSamplerSm(intf)) samplerSm->doPrepareToDie();
  allSamplerSmDel(intf);
}

}  // namespace Sflow
