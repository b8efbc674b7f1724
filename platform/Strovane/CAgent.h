#pragma once

#include "Model/Redundancy.h"
#include "Tolvo/EntityManager.h"

namespace Strovane {

/// The base of an agent. Its host gives it the state database and the redundancy status and calls
/// doInit(); doMountsComplete() follows from the event loop, when the agent's mounts are done.
class CAgent : public Vek::Entity, public Tolvo::Mounter {
 public:
  using Entity::Entity;

  VEK_FIELD(Vek::Ptr<Tolvo::EntityManager>, entityManager)
  VEK_FIELD(Vek::Ptr<const Redundancy::RedundancyStatus>, redundancyStatus)

  virtual void doInit() = 0;
};

}  // namespace Strovane
