#include "Strovane/PlatformIdentity.h"
#include "Strovane/Plugin.h"

/// A plug-in of a build whose platform had a function that this one no longer has, with this
/// platform's identity all the same: the loader refuses it before the identity can be read.
namespace Vek {
void formerFunction();
}

namespace {

Vek::Ptr<Vek::Entity> makeAgent(const Vek::Name& /*name*/) {
  Vek::formerFunction();
  return nullptr;
}

}  // namespace

extern "C" const Strovane::PluginInfo strovanePlugin = {
    .interfaceVersion = Strovane::interfaceVersion,
    .platformIdentity = Strovane::platformIdentity,
    .agentType = "Sflow::CAgent::Agent",
    .agentFactory = makeAgent,
};
