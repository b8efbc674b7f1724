#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "Pexon/Namespace.h"
#include "Vek/EventLoop.h"

namespace Host {

/// Where the switch keeps its named network namespaces, and where the agent looks for them.
inline constexpr const char* netnsFolder = "/run/netns";

/// Tells, from the event loop, when the network namespaces named in a folder may have come or gone.
/// The folder need not exist: until it does, the nearest folder above it is watched. Making a
/// namespace ends with a mount on a file that is there already, so mounts are watched too.
class NamespaceFolder {
 public:
  /// A namespace lives as long as anything holds it, and no two living ones share this: a name
  /// that is given to a new namespace has another identity, and two names of one namespace have
  /// the same. It is the device and inode of the namespace's file.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;

    auto operator<=>(const Identity&) const = default;
  };

  /// `changed` runs after every event that may have made or removed one.
  NamespaceFolder(const std::filesystem::path& folder, std::function<void()> changed);

  const std::filesystem::path& path() const { return folder_; }

  /// The namespace that the folder holds by this name; none when it holds none.
  std::optional<Identity> find(const Pexon::NamespaceName& name) const;

  /// Whether the folder holds anything by this name: a namespace, or a file that is none.
  bool holds(const Pexon::NamespaceName& name) const;

  /// The namespace that `folder` holds by this name, or the host's own for the empty name, as a
  /// port names them; none while there is none, or while it cannot be looked at.
  static std::optional<Identity> identityOf(const Pexon::NamespaceName& name,
                                            const std::filesystem::path& folder = netnsFolder);

  /// identityOf() for many ports at once, which looks for each name once.
  class Identities {
   public:
    std::optional<Identity> operator()(const Pexon::NamespaceName& name);

   private:
    std::map<Pexon::NamespaceName, std::optional<Identity>> known_;
  };

 private:
  /// These are not made through the system seam, so they are not closed through it either.
  class KernelDescriptor {
   public:
    /// Raises ErrnoException, naming `call`, for a failed one.
    KernelDescriptor(int descriptor, const char* call);
    KernelDescriptor(const KernelDescriptor&) = delete;
    KernelDescriptor& operator=(const KernelDescriptor&) = delete;
    ~KernelDescriptor();

    int get() const { return descriptor_; }

   private:
    int descriptor_;
  };

  void handleChange();
  void watchNearest();

  std::filesystem::path folder_;
  std::function<void()> changed_;
  KernelDescriptor events_;
  /// The inotify watch on the folder, or on the nearest one above it.
  int watched_ = -1;
  KernelDescriptor mounts_;
  Vek::DescriptorWatch eventsWatch_;
  Vek::DescriptorWatch mountsWatch_;
};

}  // namespace Host
