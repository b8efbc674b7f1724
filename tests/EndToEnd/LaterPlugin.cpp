#include "Strovane/Plugin.h"

/// A plug-in of another interface version. A host that looked past the version would crash on it.
extern "C" const Strovane::PluginInfo strovanePlugin = {.interfaceVersion =
                                                            Strovane::interfaceVersion + 1};
