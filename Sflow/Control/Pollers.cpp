// The control machine gives each polled interface a poller machine.

#include <iomanip>

#include "Sflow/Control/SflowControlSm.h"
#include "Sflow/Trace.h"

namespace Sflow {

void SflowControlSm::handleRunIntfForPoller(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8, "SflowControlSm::" << "handleRunIntfForPoller" << "(" << intf << ")");
  doAddOrDelPollerSm(intf);
}

void SflowControlSm::handlePollingInterval() {
  VEK_TRACE(Trace::sm, 8, "SflowControlSm::" << "handlePollingInterval");
  // A change from 20 to 0 removes the machines of the listed interfaces, and one from 0 to 20
  // creates them where configuration and status exist. From 20 to 30 they stay, and each takes the
  // new value from the configuration itself.
  for (const Pexon::IntfId intf : sflowStatus()->runIntfForPolling().keys()) {
    handleRunIntfForPoller(intf);
  }
}

/// The poller machines come back at once, the sampler machines with their packet access.
void SflowControlSm::doResynchPollersAndSamplers() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::doResynchPollersAndSamplers()");
  for (const Pexon::IntfId intf : hwConfig()->runIntf().keys()) handleRunIntfForSampler(intf);
  for (const Pexon::IntfId intf : sflowStatus()->runIntfForPolling().keys()) {
    handleRunIntfForPoller(intf);
  }
}

// Compares the machine that should exist with the one that does and closes the gap, so it can
// follow any change and be repeated.
void SflowControlSm::doAddOrDelPollerSm(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8, "SflowControlSm::" << "doAddOrDelPollerSm" << "(" << intf << ")");
  const bool hasConfig = ethIntfConfigDir()->intfConfig().contains(intf);
  const bool hasStatus = inputs_.ethIntfStatusDir->intfStatus().contains(intf);
  const bool inPolling = sflowStatus()->runIntfForPolling(intf);
  const bool hasMachine = allPollerSm().contains(intf);
  const Vek::Seconds interval = sflowConfig()->pollingInterval();
  VEK_TRACE(Trace::sm, 2,
            "eic " << presence(hasConfig) << " eis " << presence(hasStatus)
                   << " inRunIntfForPolling " << inPolling << " pollerSm " << presence(hasMachine)
                   << " pollingInterval " << std::setprecision(12) << interval);

  // The sending flag is not part of this test: while sending is off the machine stays and merely
  // has its receiver taken away.
  const bool wanted = hasConfig && hasStatus && interval != 0 && inPolling;
  if (wanted) sflowStatus()->pollingEnabledIs(true);
  if (wanted && hasMachine) {
    VEK_TRACE(Trace::sm, 2, "pollerSm for " << intf << " already exists");
  } else if (wanted) {
    VEK_TRACE(Trace::sm, 2, "Creating pollerSm for intf: " << intf);
    // The result is left in dataSource(), a slot that sampler creation fills too, so it must be
    // made right before it is read below.
    doCreateDataSource(intf);
    allPollerSmIs({.intfName = intf,
                   .sflowConfig = sflowConfig(),
                   .sflowStatus = sflowStatus(),
                   .agent = apiAgent(),
                   .ds = dataSource(),
                   .receiver = apiReceiver()});
  } else if (hasMachine) {
    VEK_TRACE(Trace::sm, 2, "Deleting pollerSm for intf: " << intf);
    removePollerSm(intf);
  }
  // With two polled interfaces the flag survives the removal of the first machine and falls with
  // the second.
  if (allPollerSm().empty()) sflowStatus()->pollingEnabledIs(false);
}

void SflowControlSm::removePollerSm(Pexon::IntfId intf) {
  // Callers must know that the machine exists, since the entry is used without a test.
  allPollerSm(intf)->doPrepareToDie();
  allPollerSmDel(intf);
}

}  // namespace Sflow
