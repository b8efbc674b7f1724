#include "Strovane/PlatformIdentity.h"
#include "Strovane/Plugin.h"

/// A plug-in compiled against the platform's headers with one of them changed, in all else as the
/// host would expect. A host that took it would crash on it.
extern "C" const Strovane::PluginInfo strovanePlugin = {
    .interfaceVersion = Strovane::interfaceVersion,
    .platformIdentity = Strovane::platformIdentity,
};
