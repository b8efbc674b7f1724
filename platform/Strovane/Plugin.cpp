#include "Strovane/Plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "Strovane/PlatformIdentity.h"

namespace Strovane {
namespace {

void* load(const std::string& path) {
  // Opening a pipe would wait for a writer for ever.
  if (struct stat status{}; stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    throw PluginError("cannot load the plug-in: " + path + ": not a regular file");
  }
  // A bare name means the file here, not whatever the library search path turns up.
  const std::string file = path.find('/') == path.npos ? "./" + path : path;
  // Kept mapped until the exit: a static object of the library whose destructor could not be
  // registered, for want of memory, would otherwise stay behind in the platform's lists, such as a
  // trace handle, and be touched once its memory is gone.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) {
    const std::string error = dlerror();
    // The platform's code that a plug-in of another build calls may be gone, and then the loader
    // refuses it before its identity can be read.
    const bool otherPlatform = error.find("undefined symbol") != error.npos;
    throw PluginError("cannot load the plug-in: " + error +
                      (otherPlatform ? "; " + path +
                                           " was likely built against another platform; "
                                           "rebuild it"
                                     : ""));
  }
  return library;
}

}  // namespace

Plugin::Plugin(const std::string& path)
    : path_(path),
      library_(load(path), &dlclose),
      info_(checkedInfo()),
      registration_(info_.agentType, info_.agentFactory) {}

const PluginInfo& Plugin::checkedInfo() const {
  const auto* info = static_cast<const PluginInfo*>(dlsym(library_.get(), "strovanePlugin"));
  if (!info) throw PluginError(path_ + " is not a plug-in");
  // Code compiled against other headers may lay out the platform's objects otherwise.
  if (info->interfaceVersion != interfaceVersion ||
      std::strcmp(info->platformIdentity, platformIdentity) != 0) {
    throw PluginError(path_ + " was built against another platform; rebuild it");
  }
  return *info;
}

Vek::Ptr<CAgent> Plugin::newAgent(std::string_view type, const Vek::Name& name) const {
  auto agent = Vek::dynamicCast<CAgent>(Vek::instantiate(type, name));
  if (!agent) throw PluginError(path_ + " has no agent " + std::string(type));
  return agent;
}

}  // namespace Strovane
