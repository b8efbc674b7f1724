#include "host/NamespaceFolder.h"

#include <fcntl.h>
#include <linux/nsfs.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "Vek/Error.h"

namespace Host {
namespace {

constexpr U32 folderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr U32 aboveFolderEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

/// What a namespace that is there but cannot be looked at is taken for: the agent then tries it,
/// and traces why it fails.
constexpr NamespaceFolder::Identity unknownIdentity{};

/// The network namespace at `file`; none when there is none, and unknownIdentity when one is there
/// that cannot be looked at. The file is looked at through the system seam, as the agent's sockets
/// look for it.
std::optional<NamespaceFolder::Identity> lookAt(const char* file) {
  Vek::System& system = Vek::system();
  const Vek::Descriptor opened(system.open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!opened) return errno == ENOENT ? std::nullopt : std::optional(unknownIdentity);
  // Before its namespace is mounted on it, the file is an empty one.
  const int type = system.ioctl(opened.get(), NS_GET_NSTYPE, nullptr);
  if (type < 0 ? errno == ENOTTY : type != CLONE_NEWNET) return std::nullopt;
  struct stat status{};
  if (fstat(opened.get(), &status) != 0) return unknownIdentity;
  return NamespaceFolder::Identity{.device = status.st_dev, .inode = status.st_ino};
}

std::filesystem::path normalised(const std::filesystem::path& folder) {
  std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
  return path.has_filename() ? path : path.parent_path();
}

/// The folder within `above` on the way down to `folder`.
std::filesystem::path stepTowards(const std::filesystem::path& folder,
                                  const std::filesystem::path& above) {
  std::filesystem::path step = folder;
  while (step.parent_path() != above) step = step.parent_path();
  return step;
}

}  // namespace

NamespaceFolder::KernelDescriptor::KernelDescriptor(int descriptor, const char* call)
    : descriptor_(descriptor) {
  if (descriptor_ < 0) throw Vek::ErrnoException(errno, call);
}

NamespaceFolder::KernelDescriptor::~KernelDescriptor() { ::close(descriptor_); }

NamespaceFolder::NamespaceFolder(const std::filesystem::path& folder, std::function<void()> changed)
    : folder_(normalised(folder)),
      changed_(std::move(changed)),
      events_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC), "inotify_init1"),
      mounts_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC), "/proc/self/mountinfo"),
      eventsWatch_(events_.get(), EPOLLIN, [this] { handleChange(); }),
      // The mount table signals a change as urgent data.
      mountsWatch_(mounts_.get(), EPOLLPRI, [this] { handleChange(); }) {
  watchNearest();
}

std::optional<NamespaceFolder::Identity> NamespaceFolder::find(
    const Pexon::NamespaceName& name) const {
  return lookAt((folder_ / name.stringValue()).c_str());
}

std::optional<NamespaceFolder::Identity> NamespaceFolder::identityOf(
    const Pexon::NamespaceName& name, const std::filesystem::path& folder) {
  // The host's own is the one that its sockets go back to.
  const std::optional<Identity> found = name.empty()
                                            ? lookAt("/proc/thread-self/ns/net")
                                            : lookAt((folder / name.stringValue()).c_str());
  return found == unknownIdentity ? std::nullopt : found;
}

std::optional<NamespaceFolder::Identity> NamespaceFolder::Identities::operator()(
    const Pexon::NamespaceName& name) {
  const auto [known, isNew] = known_.try_emplace(name);
  if (isNew) known->second = identityOf(name);
  return known->second;
}

bool NamespaceFolder::holds(const Pexon::NamespaceName& name) const {
  std::error_code unknown;
  return std::filesystem::exists(folder_ / name.stringValue(), unknown);
}

/// Which event it was does not matter: every name is looked at again.
void NamespaceFolder::handleChange() {
  alignas(inotify_event) std::array<char, 4096> buffer;
  while (read(events_.get(), buffer.data(), buffer.size()) > 0) {
  }
  watchNearest();
  changed_();
}

/// What is waited for may come between a look and the watch, so it is looked for once more after.
void NamespaceFolder::watchNearest() {
  std::filesystem::path nearest = folder_;
  for (;;) {
    const bool atFolder = nearest == folder_;
    const U32 wanted = (atFolder ? folderEvents : aboveFolderEvents) | IN_ONLYDIR;
    const int watch = inotify_add_watch(events_.get(), nearest.c_str(), wanted);
    if (watch < 0) {
      if (errno != ENOENT && errno != ENOTDIR) {
        throw Vek::ErrnoException(errno, "inotify_add_watch " + nearest.string());
      }
      nearest = nearest.parent_path();
      continue;
    }
    // A watch whose folder has gone went with it, and then this fails harmlessly.
    if (watch != watched_) inotify_rm_watch(events_.get(), std::exchange(watched_, watch));
    std::error_code unknown;
    if (atFolder || !std::filesystem::is_directory(stepTowards(folder_, nearest), unknown)) return;
    nearest = folder_;
  }
}

}  // namespace Host
