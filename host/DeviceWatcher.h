#pragma once

#include <map>
#include <optional>
#include <set>

#include "PacketAccess/DeviceSource.h"
#include "Vek/EventLoop.h"

namespace Host {

/// Tells device sources, from the event loop, of the Linux devices that come, go or are renamed in
/// their network namespaces, as the kernel announces them on a routing socket in each. A namespace
/// is followed while a source is open in it.
class DeviceWatcher {
 public:
  /// Raises ErrnoException when the namespace's socket cannot be made, or memory lacks (ENOMEM);
  /// then the source is not followed.
  void follow(const Pexon::NamespaceName& netns, Pexon::DeviceSource& source);
  void leave(const Pexon::NamespaceName& netns, Pexon::DeviceSource& source);

 private:
  struct Followed {
    Vek::Descriptor socket;
    std::optional<Vek::DescriptorWatch> watch;
    std::set<Pexon::DeviceSource*> sources;
  };

  void open(const Pexon::NamespaceName& netns, Followed& followed);
  bool follows(const Pexon::NamespaceName& netns, int socket) const;
  void read(const Pexon::NamespaceName& netns, int socket);
  /// Index 0 means that announcements were lost, and that any device may have changed.
  void tell(const Pexon::NamespaceName& netns, int index, std::string_view name);

  std::map<Pexon::NamespaceName, Followed> followed_;
};

}  // namespace Host
