#pragma once

#include "Sflow/Agent/CAgent.h"
#include "host/Switch.h"

namespace Testing {

/// The whole agent, linked in and not loaded, started on a switch. Its machines can be looked at.
/// Link the library TestAgent for it.
class RunningAgent {
 public:
  explicit RunningAgent(const Host::Switch& theSwitch) {
    agent_->entityManagerIs(theSwitch.entityManager());
    agent_->redundancyStatusIs(theSwitch.redundancyStatus());
    agent_->doInit();
    Vek::eventLoop().settle();
  }

  Sflow::CAgent::Agent& entity() const { return *agent_; }
  Sflow::Agent::AgentCreator& creator() const { return *agent_->root()->agent(); }
  Sflow::Agent::SflowSmManager& manager() const { return *creator().sflowSmManager(); }
  Sflow::Status& localStatus() const { return *creator().localStatus(); }
  /// None while sFlow is disabled.
  Sflow::SflowControlSm* control() const { return manager().sflowControlSm().get(); }

 private:
  Vek::Ptr<Sflow::CAgent::Agent> agent_ = Sflow::CAgent::agentFactory("Sflow");
};

}  // namespace Testing
