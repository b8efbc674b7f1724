#pragma once

#include <cerrno>

#include "Pexon/Value.h"

namespace Pexon {

struct NamespaceNameLimits {
  static constexpr size_t maxBytes = 150;
  static constexpr const char* tooLong = "NamespaceName::bytes > 150 not allowed";
};

/// A network namespace under /run/netns. The empty name is the process's own, the default one.
using NamespaceName = BoundedName<NamespaceNameLimits>;

/// What the default namespace is called in the paths of tables.
inline constexpr const char* DEFAULT_NS = "default";

/// The error by which a socket cannot be made in a namespace that is missing, or in a file that is
/// none.
inline constexpr int noNamespace = ENOENT;

/// Whether the name is a plain file name, so that it cannot lead out of /run/netns.
bool isValidNamespaceName(std::string_view name);

/// A new socket that lives in the given namespace, or -1 with errno set (EINVAL for a name that is
/// not valid, noNamespace where /run/netns has no network namespace of that name). The thread is
/// back in its own namespace on return. Only the default namespace needs no privilege.
int socketAt(int family, int type, int protocol, const NamespaceName& netns);

}  // namespace Pexon
