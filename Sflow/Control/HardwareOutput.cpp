// While the hardware reports output interfaces, the control machine tells it each port's ifIndex,
// and remembers the way back from ifIndex to port for the frame path.

#include "Sflow/Control/FabricDevice.h"
#include "Sflow/Control/SflowControlSm.h"
#include "Sflow/Sampling/Interfaces.h"
#include "Sflow/Trace.h"

namespace Sflow {

void SflowControlSm::handleIntf(Pexon::IntfId intf) {
  constexpr const char* signature = "void Sflow::SflowControlSm::handleIntf(Pexon::IntfId)";
  constexpr int notReportedMark = 2130;

  VEK_TRACE(Trace::sm, 5, signature << " (" << intf << ")");
  if (!initialized() || !hwStatus()) return;
  if (!hwStatus()->hardwareOutputInterface()) {
    VEK_TRACE(Trace::sm, 5, signature << notReportedMark);
    return;
  }
  if (!isValidIntf(intf)) return;
  const Interface::IntfStatus* status = inputs_.ethPhyIntfStatusDir->intfStatus(intf).get();
  if (!status) status = inputs_.ethLagIntfStatusDir->intfStatus(intf).get();
  if (!status) return;

  const U32 ifIndex = Intf::intfDetailsProvider(*status)->ifIndex(*status);
  smCommonData()->intfIdCacheIs(ifIndex, intf);
  // Start-up lists every port before it begins the walk, which announces them.
  if (startingUp_) return;
  const std::string outcome = FabricDevice::announceIfIndex(status->deviceName(), ifIndex);
  VEK_TRACE(Trace::sm, 0, outcome);
}

void SflowControlSm::handleHardwareOutputInterface() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::handleHardwareOutputInterface()");
  if (!initialized()) return;
  const bool reported = hwStatus() && hwStatus()->hardwareOutputInterface();
  updateHardwareOutputInterfaceClock_.reactor().timeMinIs(reported ? Vek::now() : Vek::never);
}

/// Handles one interface and yields, so that a large switch never holds the event loop.
void SflowControlSm::updateHardwareOutputInterface() {
  VEK_TRACE(Trace::sm, 5, "void Sflow::SflowControlSm::updateHardwareOutputInterface()");
  if (!initialized()) return;
  Vek::Alarm& nextStep = updateHardwareOutputInterfaceClock_.reactor();
  nextStep.timeMinIs(Vek::never);
  if (!deviceIntfStatusDir()) return;

  const auto& interfaces = deviceIntfStatusDir()->intfStatusAndDeviceName();
  const auto intf = interfaces.keyFrom(hardwareOutputInterfaceBookmark());
  if (!intf) return;
  handleIntf(*intf);
  if (const auto next = interfaces.keyAfter(*intf)) {
    hardwareOutputInterfaceBookmarkIs(*next);
    nextStep.timeMinIs(Vek::now());
  }
}

}  // namespace Sflow
