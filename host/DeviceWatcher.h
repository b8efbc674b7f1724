#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "PacketAccess/DeviceSource.h"
#include "Vek/EventLoop.h"
#include "host/NamespaceFolder.h"

namespace Host {

/// Tells device sources, from the event loop, of the Linux devices that come, go or are renamed in
/// their network namespaces, as the kernel announces them on a routing socket in each. A namespace
/// is followed while a source is open in it, by its identity: when its name comes to stand for
/// another namespace, or for none, the sources there are told, and the devices of the namespace
/// that has the name are followed from then on.
class DeviceWatcher {
 public:
  /// Raises ErrnoException when the namespace's socket cannot be made, or memory lacks (ENOMEM);
  /// then the source is not followed. A namespace that is missing is not a failure: it is followed
  /// once it comes.
  void follow(const Pexon::NamespaceName& netns, Pexon::DeviceSource& source);
  void leave(const Pexon::NamespaceName& netns, Pexon::DeviceSource& source);
  /// The handler runs when a name has come to lead to another namespace, or to none, or to one
  /// again, before the sources there are told.
  void namespacesChangedIs(std::function<void()> handler) {
    namespacesChanged_ = std::move(handler);
  }

 private:
  struct Followed {
    /// Of the namespace in which the socket is, while there is one.
    std::optional<NamespaceFolder::Identity> identity;
    Vek::Descriptor socket;
    std::optional<Vek::DescriptorWatch> watch;
    std::set<Pexon::DeviceSource*> sources;
    /// Its name stands for another namespace than the socket's, and its sources are yet to be told.
    bool moved = false;
  };

  void open(const Pexon::NamespaceName& netns, Followed& followed);
  bool follows(const Pexon::NamespaceName& netns, int socket) const;
  void read(const Pexon::NamespaceName& netns, int socket);
  /// Index 0 means that announcements were lost, and that any device may have changed.
  void tell(const Pexon::NamespaceName& netns, int index, std::string_view name);
  void lookAgain();
  /// Calls `call(source)` for each source that is still followed in the namespace as its turn
  /// comes.
  template <class Call>
  void tellEach(const Pexon::NamespaceName& netns, Call call);

  std::map<Pexon::NamespaceName, Followed> followed_;
  /// Watches where the named namespaces are, from the first that is followed on.
  std::optional<NamespaceFolder> folder_;
  std::function<void()> namespacesChanged_;
};

}  // namespace Host
