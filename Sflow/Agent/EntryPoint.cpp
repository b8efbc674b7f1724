/*
 * Exports the plugin record by which the host identifies this agent and its build, and through
 * whose factory it creates one.
 */
#include "Sflow/Agent/CAgent.h"
#include "Strovane/PlatformIdentity.h"
#include "Strovane/Plugin.h"

extern "C" const Strovane::PluginInfo strovanePlugin = {
    .interfaceVersion = Strovane::interfaceVersion,
    .platformIdentity = Strovane::platformIdentity,
    .agentType = "Sflow::CAgent::Agent",
    .agentFactory = [](const Vek::Name& name) -> Vek::Ptr<Vek::Entity> {
      return Sflow::CAgent::agentFactory(name);
    },
};
