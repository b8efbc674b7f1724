#pragma once

#include <memory>
#include <stdexcept>

#include "Strovane/CAgent.h"

namespace Strovane {

/// The layout of PluginInfo. Version 1 had no platform identity; since then the identity, which
/// the build computes from every header here and so from this one too, tells all changes apart.
inline constexpr U32 interfaceVersion = 2;

/// What a plug-in exports, with C linkage, under the name `strovanePlugin`.
struct PluginInfo {
  /// First in every version of this record, and the identity second from version 2 on: nothing
  /// else is touched until both have been checked.
  U32 interfaceVersion;
  /// The `platformIdentity` of the headers that the plug-in was compiled against.
  const char* platformIdentity;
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
  /// Raises PluginError for a file that is missing or not a regular file, is no plug-in, or was
  /// built against another platform: by its identity, or by a symbol of the platform that it
  /// lacks.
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
