#include "Sflow/Control/SflowControlSm.h"

#include <limits>

#include "PacketAccess/PktManager.h"
#include "Sflow/Trace.h"

namespace Sflow {
namespace {

/// Frames reach the agent without their 4-byte check sequence.
constexpr U32 maxRxPktSize = SflowControlSm::maxRxFrameSize - 4;
constexpr U32 framesPerBatch = 64;
constexpr U32 receiveBufferBytes = 307200;

constexpr U32 packetAccessClientId = 45;
constexpr U32 appDmaApplicationId = 2;

constexpr U32 receiverNeverExpires = std::numeric_limits<U32>::max();
constexpr U32 maxDatagramBytes = 1400;

}  // namespace

Vek::Ptr<SflowControlSm> SflowControlSm::SflowControlSmIs(Inputs inputs) {
  return Vek::make<SflowControlSm>(std::move(inputs));
}

SflowControlSm::SflowControlSm(Inputs inputs) : Machine(std::move(inputs)) {
  if (const auto& dir = allIntfStatusLocalDir()) localIntfStatus_.follow(dir->intfStatusLocal());
  if (const auto& status = sflowStatus()) localSflowVrfStatus_.follow(status->sflowVrfStatus());
  handleInitialized();
}

SflowControlSm::~SflowControlSm() {
  // Nothing is announced: the library's samplers and pollers go with the library agent.
  lldintfStatusManagerDel();
  ethDevPamManagerDel();
  smCommonDataDel();
  allPollerSmDelAll();
  allSamplerSmDelAll();
  sendingDatagramsSmDel();
}

void SflowControlSm::handleInitialized() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::handleInitialized()");
  initializedIs(true);
  smCommonDataIs();
  Pexon::globalPktManager()->maxFrameBytesIs(maxRxPktSize);
  handleAppDmaEnabled();
  createPacketAccess();
  withdrawStaleRequests();
  doCreateApiAll();
  // A packet-access object makes a sampler machine due, so none may appear before the receiver.
  ethDevPamManager()->configuredIs(true);
  sendingDatagramsSmIs(sflowStatus());
  handleLocalSflowVrfStatus();
  armTickerIfActive();
  handleHardwareOutputInterface();
  startingUp_ = false;
}

void SflowControlSm::appDmaEnabledIs(bool enabled) {
  if (std::exchange(appDmaEnabled_, enabled) != enabled) handleAppDmaEnabled();
}

void SflowControlSm::handleAppDmaEnabled() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::handleAppDmaEnabled()");
  if (!appDmaEnabled()) {
    appRxDmaControlSmIs(nullptr);
    appDmaConfigIs(nullptr);
    appDmaStatusIs(nullptr);
    appDmaRxPacketsIs(nullptr);
    return;
  }
  appDmaConfigIs(Vek::make<AppDma::Config>("appDmaConfig"));
  appDmaConfig()->intervalIs(0.01);
  appDmaConfig()->maxPktsIs(1200);
  appDmaConfig()->maxPktsPerQueueIs(256);
  appDmaStatusIs(Vek::make<AppDma::Status>("appDmaStatus"));
  appDmaRxPacketsIs(Vek::make<AppDma::RxPackets>("appDmaRxPackets"));
  appRxDmaControlSmIs(AppDma::AppRxDmaControlSm::AppRxDmaControlSmIs(
      appDmaApplicationId, appDmaConfig(), appDmaStatus(), appDmaRxPackets(),
      Vek::activityManager()->clock()));
  VEK_TRACE(Trace::sm, 0, "SflowControlSm: appDmaEnabled");
}

void SflowControlSm::createPacketAccess() {
  lldintfStatusManagerIs(nullptr, inputs_.allIntfStatusDir, allIntfStatusLocalDir(),
                         deviceIntfStatusDir(), inputs_.kniStatus);
  const auto& manager =
      ethDevPamManagerIs(inputs_.pamDesiredIntfDir, ethDevPamCollection(), deviceIntfStatusDir());
  manager->perIntfSocketIs(true);
  manager->clientIdIs(packetAccessClientId);
  manager->maxFrameBytesIs(maxRxPktSize);
  manager->socketReadLimitIs(framesPerBatch);
  manager->sockRcvBufIs(receiveBufferBytes);
  manager->pktReuseIs(true);
}

void SflowControlSm::doCreateApiAll() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::doCreateApiAll()");
  VEK_ASSERT(!apiAgent());
  apiAgentIs(Api::agentFactory("SflowApiAgent", sflowConfig(), sflowStatus(), allVrfStatusLocal()));
  VEK_TRACE(Trace::sm, 2, "ApiAgent Created  ");
  apiReceiverIs(Api::receiverFactory("SflowApiReceiver", apiAgent()));
  doReceiverSetup();
  VEK_TRACE(Trace::sm, 2, "ApiReceiver Created  ");
  doResynchPollersAndSamplers();
}

void SflowControlSm::doReceiverSetup() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::doReceiverSetup()");
  apiReceiver()->ownerIs("Velmor_Sflow_Agent");
  apiReceiver()->timeoutIs(receiverNeverExpires);
  apiReceiver()->maxDatagramIs(maxDatagramBytes);
}

void SflowControlSm::doDestroyApiAll() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::doDestroyApiAll()");
  if (hwConfig()) {
    for (const Pexon::IntfId intf : hwConfig()->runIntf().keys()) {
      removeSamplerSm(intf);
      if (!inputs_.pamDesiredIntfDir->intfDesired(intf)) continue;
      VEK_TRACE(Trace::sm, 2, "Removing intf " << intf << " from pamDesiredIntfDir");
      inputs_.pamDesiredIntfDir->intfDesiredDel(intf);
    }
  }
  // A machine may outlast its interface's place in a run list. Left alone it would keep the old
  // agent alive, whose late end would clear the new agent's sending flags.
  for (const Pexon::IntfId intf : allSamplerSm().keys()) removeSamplerSm(intf);
  for (const Pexon::IntfId intf : allPollerSm().keys()) removePollerSm(intf);
  apiAgentIs(nullptr);
  VEK_TRACE(Trace::sm, 2, "ApiAgent Destroyed ");
  apiReceiverIs(nullptr);
  VEK_TRACE(Trace::sm, 2, "ApiReceiver Destroyed ");
}

void SflowControlSm::doRestartEverything() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::doRestartEverything()");
  doDestroyApiAll();
  doCreateApiAll();
}

void SflowControlSm::handleSendSflowDatagrams() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::handleSendSflowDatagrams()");
  // Start-up builds the export layer before the roll-up first counts the VRFs. When that count
  // sets the flag, the layer is new already and is only brought up to it.
  if (sflowStatus()->sendSflowDatagrams() && !startingUp_) return doRestartEverything();
  for (const Pexon::IntfId intf : sflowStatus()->runIntfForPolling().keys()) {
    if (const auto& pollerSm = allPollerSm(intf)) {
      pollerSm->doSetReceiverInPoller();
    } else {
      VEK_TRACE(Trace::sm, 2, "No pollerSm for " << intf << " although in runIntf");
    }
  }
  handleSamplingState();
}

void SflowControlSm::handleTicker() {
  VEK_TRACE(Trace::sm, 9, "void Sflow::SflowControlSm::handleTicker()");
  ticker_.reactor().timeMinIs(Vek::now() + tickInterval);
  if (!apiAgent()) return;
  VEK_TRACE(Trace::sm, 9, "ticker expired");
  apiAgent()->doTick();
}

void SflowControlSm::handleRunMode() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::handleRunMode()");
  armTickerIfActive();
}

/// The tick waits for the first time that the agent is active, and then goes on in either mode.
void SflowControlSm::armTickerIfActive() {
  if (runModeOf(runModeContainer()) == sflowActive) {
    ticker_.reactor().timeMinIs(Vek::now() + tickInterval);
  }
}

}  // namespace Sflow
