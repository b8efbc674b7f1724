#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "Pexon/Namespace.h"
#include "Vek/EventLoop.h"

namespace Host {

/// Tells, from the event loop, of the Linux devices that come, go or are renamed in the network
/// namespaces that it follows, as the kernel announces them on a routing socket in each.
class DeviceWatcher {
 public:
  /// Gets the namespace, and the device's index and its name now. Index 0 with no name means that
  /// announcements were lost, and that any device of the namespace may have changed.
  using Changed = std::function<void(const Pexon::NamespaceName&, int index, std::string_view)>;

  explicit DeviceWatcher(Changed changed) : changed_(std::move(changed)) {}

  /// Follows a namespace as long as it is followed more often than it is left. Raises
  /// ErrnoException when its socket cannot be made; then it is not followed.
  void follow(const Pexon::NamespaceName& netns);
  void leave(const Pexon::NamespaceName& netns);

 private:
  struct Followed {
    Vek::Descriptor socket;
    std::optional<Vek::DescriptorWatch> watch;
    size_t users = 0;
  };

  bool follows(const Pexon::NamespaceName& netns, int socket) const;
  void read(const Pexon::NamespaceName& netns, int socket);

  Changed changed_;
  std::map<Pexon::NamespaceName, Followed> followed_;
};

}  // namespace Host
