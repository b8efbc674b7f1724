#include "Vek/Types.h"

/// The record of a plug-in built before the platform had an identity.
struct FirstPluginInfo {
  U32 interfaceVersion;
  const char* agentType;
  void* agentFactory;
};

extern "C" const FirstPluginInfo strovanePlugin = {.interfaceVersion = 1,
                                                   .agentType = "Sflow::CAgent::Agent"};
