#include <new>

#include "Strovane/PlatformIdentity.h"
#include "Strovane/Plugin.h"

namespace {

/// An agent whose start fails once its mounts are done, as one that runs out of memory there.
class StartFailingAgent final : public Strovane::CAgent {
 public:
  using CAgent::CAgent;

  void doInit() override { entityManager()->getMountGroup(*this)->doClose(false, "", 0.0); }

  void doMountsComplete(const Tolvo::MountStatus& /*status*/,
                        const Vek::Ptr<Tolvo::EntityManager>& /*entityManager*/) override {
    throw std::bad_alloc();
  }
};

}  // namespace

extern "C" const Strovane::PluginInfo strovanePlugin = {
    .interfaceVersion = Strovane::interfaceVersion,
    .platformIdentity = Strovane::platformIdentity,
    .agentType = "Sflow::CAgent::Agent",
    .agentFactory = [](const Vek::Name& name) -> Vek::Ptr<Vek::Entity> {
      return Vek::make<StartFailingAgent>(name);
    },
};
