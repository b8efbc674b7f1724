#pragma once

#include <memory>
#include <stdexcept>

#include "Strovane/CAgent.h"

namespace Strovane {

/// Grows with every change of the platform that a plug-in built earlier would not survive.
inline constexpr U32 interfaceVersion = 1;

/// What a plug-in exports, with C linkage, under the name `strovanePlugin`.
struct PluginInfo {
  /// First in every version of this record: nothing else is touched until it has been checked.
  U32 interfaceVersion;
  const char* agentType;
  Vek::Ptr<Vek::Entity> (*agentFactory)(const Vek::Name& name);
};

/// Why a plug-in cannot be used, in one line.
class PluginError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

/// A loaded plug-in, whose agent type is in the type registry while it lives. It must outlive its
/// agent and all the state that the agent wrote into: such objects may run the plug-in's code.
class Plugin {
 public:
  /// Raises PluginError for a file that is missing, is no plug-in or has another version.
  explicit Plugin(const std::string& path);

  /// A new agent of a registered type. Raises PluginError when the type is unknown or no agent.
  Vek::Ptr<CAgent> newAgent(std::string_view type, const Vek::Name& name) const;

 private:
  const PluginInfo& checkedInfo() const;

  std::string path_;
  std::unique_ptr<void, int (*)(void*)> library_;
  const PluginInfo& info_;
  Vek::TypeRegistration registration_;
};

}  // namespace Strovane
