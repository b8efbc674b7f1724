// The control machine keeps each VRF's collector sockets in step with its status entry.

#include "Sflow/Control/SflowControlSm.h"
#include "Sflow/Trace.h"

namespace Sflow {

// Runs the start again for the VRF reactors that exist. One that was made while there was no
// apiAgent returned early, and needs this pass to register and open its sockets.
void SflowControlSm::handleLocalSflowVrfStatus() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::handleLocalSflowVrfStatus()");
  for (const L3::VrfName& vrf : localSflowVrfStatus().keys()) {
    localSflowVrfStatus(vrf)->handleInitialized();
  }
}

// A VRF without a status entry has no reactor, and the event is dropped. When a reactor is made
// later, it reads the settings for itself.
void SflowControlSm::handleSocketSettings(const L3::VrfName& vrf) {
  if (const auto& reactor = localSflowVrfStatus(vrf)) reactor->handleSocketSettings();
}

void SflowControlSm::VekLocalSflowVrfStatus::handleInitialized() {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SflowControlSm::VekLocalSflowVrfStatus::handleInitialized()" << " for "
                                                                                      << key());
  if (!owner().apiAgent()) return;
  // The result can be ignored, since the sockets are opened below in any case. The call is still
  // needed to bind the objects that later changes are compared with.
  watchSocketSettings();
  // The VRF's send socket is registered before it may be opened. handleDelete() goes the other way
  // round: it closes first, then removes.
  owner().apiAgent()->sendSocketIs(key());
  handleSendSflowDatagrams();
}

void SflowControlSm::VekLocalSflowVrfStatus::handleSendSflowDatagrams() {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SflowControlSm::VekLocalSflowVrfStatus::handleSendSflowDatagrams()"
                << " for " << key());
  if (notifier()->sendSflowDatagrams()) {
    owner().apiAgent()->doOpenSocket(key());
  } else {
    owner().apiAgent()->doCloseSocket(key());
  }
}

void SflowControlSm::VekLocalSflowVrfStatus::handleSrcIpAddr() {
  VEK_TRACE(
      Trace::sm, 8,
      "void Sflow::SflowControlSm::VekLocalSflowVrfStatus::handleSrcIpAddr()" << " for " << key());
  reopenSockets();
}

void SflowControlSm::VekLocalSflowVrfStatus::handleSocketSettings() {
  if (watchSocketSettings()) reopenSockets();
}

void SflowControlSm::VekLocalSflowVrfStatus::handleDelete() {
  VEK_TRACE(
      Trace::sm, 8,
      "void Sflow::SflowControlSm::VekLocalSflowVrfStatus::handleDelete()" << " for " << key());
  if (!owner().apiAgent()) return;
  owner().apiAgent()->doCloseSocket(key());
  owner().apiAgent()->sendSocketDel(key());
}

/// Returns whether the VRF's configuration entry or local VRF status has come, gone or been
/// replaced.
bool SflowControlSm::VekLocalSflowVrfStatus::watchSocketSettings() {
  const auto& config = owner().sflowConfig()->sflowVrfConfig(key());
  const auto& local = owner().allVrfStatusLocal()->vrf(key());
  // Has to be worked out before the two setters below, which would make both comparisons equal.
  const bool changed = config != sflowVrfConfig() || local != vrfStatusLocal();
  sflowVrfConfigIs(config);
  vrfStatusLocalIs(local);
  return changed;
}

void SflowControlSm::VekLocalSflowVrfStatus::reopenSockets() {
  // A VRF that does not send has no socket to renew. When its flag is set later, the socket opens
  // with the settings of that moment.
  if (!notifier()->sendSflowDatagrams()) return;
  owner().apiAgent()->doCloseSocket(key());
  owner().apiAgent()->doOpenSocket(key());
}

}  // namespace Sflow
