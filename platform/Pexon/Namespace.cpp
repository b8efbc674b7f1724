#include "Pexon/Namespace.h"

#include <fcntl.h>
#include <sched.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "Vek/System.h"

namespace Pexon {

bool isValidNamespaceName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos &&
         name.find('\0') == name.npos;
}

int socketAt(int family, int type, int protocol, const NamespaceName& netns) {
  Vek::System& system = Vek::system();
  if (netns.empty()) return system.socket(family, type, protocol);
  if (!isValidNamespaceName(netns.stringValue())) {
    errno = EINVAL;
    return -1;
  }

  const Vek::Descriptor home(system.open("/proc/thread-self/ns/net", O_RDONLY));
  if (!home) return -1;
  // On the stack, because a device's counters are polled through here.
  std::array<char, sizeof "/run/netns/" + NamespaceName::maxBytes> path;
  std::snprintf(path.data(), path.size(), "/run/netns/%s", netns.stringValue().c_str());
  const Vek::Descriptor away(system.open(path.data(), O_RDONLY));
  if (!away) return -1;

  // Inside a user namespace a process may be allowed out of its network namespace but not back
  // in. Entering home first proves that the way back is open.
  if (system.setns(home.get(), CLONE_NEWNET) < 0) return -1;
  if (system.setns(away.get(), CLONE_NEWNET) < 0) {
    // The file is not a network namespace, such as the empty one that stands a moment before a
    // namespace is mounted on it and after it is unmounted.
    if (errno == EINVAL) errno = noNamespace;
    return -1;
  }
  const int descriptor = system.socket(family, type, protocol);
  const int error = errno;
  // Carrying on elsewhere would send every VRF's samples into the wrong network.
  const bool backHome = system.setns(home.get(), CLONE_NEWNET) == 0;
  VEK_ASSERT(backHome);
  errno = error;
  return descriptor;
}

}  // namespace Pexon
