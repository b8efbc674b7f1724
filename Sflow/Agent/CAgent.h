#pragma once

#include "Sflow/Agent/AgentCreator.h"
#include "Sflow/Agent/RedundancyStatusSm.h"
#include "Strovane/CAgent.h"

namespace Sflow::CAgent {

/// The entity that the host creates. It mounts the switch's state and, when that is done, builds
/// the whole agent, which from then on runs by reactions alone.
class Agent final : public Strovane::CAgent {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onRoot() {}
    virtual void onRunModeContainer() {}
    virtual void onRedundancyStatusSm() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};

  using CAgent::CAgent;
  ~Agent() override;

  void doInit() override;
  void doMountsComplete(const Tolvo::MountStatus& status,
                        const Vek::Ptr<Tolvo::EntityManager>& entityManager) override;

  VEK_CHILD(root, Sflow::Agent::rootFactory, onRoot)
  VEK_CHILD(runModeContainer, runModeContainerFactory, onRunModeContainer)
  VEK_CHILD(redundancyStatusSm, RedundancyStatusSm::RedundancyStatusSmIs, onRedundancyStatusSm)
};

Vek::Ptr<Agent> agentFactory(const Vek::Name& name);

}  // namespace Sflow::CAgent
