/*
 * Keeps the shared run mode in step with the redundancy status. Each event, whatever it reports,
 * leads to the same derivation from the current protocol, mode and switchover stage, so the order
 * in which events arrive does not matter to it.
 */
#include "Sflow/Agent/RedundancyStatusSm.h"

#include "Sflow/Trace.h"

namespace Sflow::CAgent {

using Redundancy::RedundancyMode;
using Redundancy::RedundancyProtocol;

Vek::Ptr<RedundancyStatusSm> RedundancyStatusSm::RedundancyStatusSmIs(Inputs inputs) {
  return Vek::make<RedundancyStatusSm>(std::move(inputs));
}

RedundancyStatusSm::RedundancyStatusSm(Inputs inputs) : Machine(std::move(inputs)) {
  handleInitialized();
}

void RedundancyStatusSm::handleInitialized() {
  VEK_TRACE(Trace::cAgent, 8, "void Sflow::CAgent::RedundancyStatusSm::handleInitialized()");
  initializedIs(true);
  handleRedundancyStatus();
}

// Writes the container only when a rule applies; otherwise the previous run mode stands.
void RedundancyStatusSm::handleRedundancyStatus() {
  if (!redundancyStatus()) return;
  const RedundancyProtocol protocol = redundancyStatus()->protocol();
  const RedundancyMode mode = redundancyStatus()->mode();
  RunModeContainer& container = *inputs_.runModeContainer;

  // Tested first, so that the mode counts only under the stateful protocol.
  if (protocol != RedundancyProtocol::stateful || mode == RedundancyMode::active) {
    container.runModeIs(sflowActive);
  } else if (mode == RedundancyMode::standby) {
    container.runModeIs(sflowStandby);
  } else if (mode < RedundancyMode::standby) {
    VEK_TRACE(Trace::cAgent, 1,
              "handleRedundancyStatus" << "Unexpected redundancy mode : " << mode);
    // Modes that rank below standby, other than active, change nothing.
    return;
  } else if (mode == RedundancyMode::switchover &&
             redundancyStatus()->switchoverStage("CriticalServices")) {
    // Until this stage is reached, a switchover falls through all branches: an agent that was in
    // standby stays there, and turns active with the stage's event.
    container.runModeIs(sflowActive);
    VEK_TRACE(Trace::cAgent, 8,
              "void Sflow::CAgent::RedundancyStatusSm::handleRedundancyStatus()"
                  << " Reacting to event CriticalServices complete...");
  }
  VEK_TRACE(Trace::cAgent, 1,
            "handleRedundancyStatus" << " : protocol " << protocol << ", mode " << mode
                                     << ", run mode " << container.runMode());
}

// The stage is only traced; the derivation reads the stages from the status itself.
void RedundancyStatusSm::handleRedundancyStatus(const Vek::String8& stage) {
  VEK_TRACE(Trace::cAgent, 8,
            "void Sflow::CAgent::RedundancyStatusSm::handleRedundancyStatus(Vek::String)"
                << " stage: " << stage);
  handleRedundancyStatus();
}

}  // namespace Sflow::CAgent
