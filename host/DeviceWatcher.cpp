#include "host/DeviceWatcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <utility>

#include "Vek/Error.h"

namespace Host {
namespace {

/// The name of the device that a link message is about; empty when it carries none.
std::string_view linkName(const nlmsghdr& message) {
  const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
  auto length = static_cast<int>(IFLA_PAYLOAD(&message));
  for (const auto* attribute = IFLA_RTA(link); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type != IFLA_IFNAME) continue;
    const std::string_view name(static_cast<const char*>(RTA_DATA(attribute)),
                                RTA_PAYLOAD(attribute));
    return name.substr(0, name.find('\0'));
  }
  return {};
}

}  // namespace

void DeviceWatcher::follow(const Pexon::NamespaceName& netns, Pexon::DeviceSource& source) {
  // A lack of memory is told as the system tells it, so that the caller waits it out as it does a
  // lack of descriptors.
  try {
    // Watched before the namespace is looked for, so that one that comes meanwhile is not missed.
    if (!netns.empty() && !folder_) {
      const Vek::Expect expect(Vek::ErrnoException::id);
      folder_.emplace(netnsFolder, [this] { lookAgain(); });
    }
    Followed& followed = followed_[netns];
    try {
      if (!followed.socket) open(netns, followed);
      followed.sources.insert(&source);
    } catch (...) {
      if (followed.sources.empty()) followed_.erase(netns);
      throw;
    }
  } catch (const std::bad_alloc&) {
    throw Vek::ErrnoException(ENOMEM, "following the devices");
  }
}

/// A namespace that is missing gets its socket once the folder tells that it came.
void DeviceWatcher::open(const Pexon::NamespaceName& netns, Followed& followed) {
  std::optional<NamespaceFolder::Identity> identity;
  if (!netns.empty()) {
    identity = folder_->find(netns);
    if (!identity) return;
  }
  const Vek::Expect expect(Vek::ErrnoException::id);
  Vek::Descriptor socket(
      Pexon::socketAt(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK, NETLINK_ROUTE, netns));
  if (!socket) throw Vek::ErrnoException(errno, "socket(AF_NETLINK)");
  const sockaddr_nl address{.nl_family = AF_NETLINK, .nl_groups = RTMGRP_LINK};
  if (Vek::system().bind(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                         sizeof address) < 0) {
    throw Vek::ErrnoException(errno, "bind(AF_NETLINK)");
  }
  followed.watch.emplace(socket.get(), EPOLLIN,
                         [this, netns, descriptor = socket.get()] { read(netns, descriptor); });
  followed.socket = std::move(socket);
  // Were the name to lead elsewhere by now, the next look would find it so, and open again.
  followed.identity = identity;
}

/// A name that leads to another namespace than its socket's, or to none, has its socket closed,
/// which lets go of a namespace that was deleted, and its sources open anew where the name leads:
/// none keeps reading a device that the name no longer leads to. A namespace that cannot be looked
/// at for now is taken to be the one that it was, and what memory does not allow now is done after
/// the next change.
void DeviceWatcher::lookAgain() {
  try {
    for (auto& [netns, followed] : followed_) {
      if (netns.empty()) continue;
      const std::optional<NamespaceFolder::Identity> identity = folder_->find(netns);
      if (identity == followed.identity || identity == NamespaceFolder::Identity{}) continue;
      followed.watch.reset();
      followed.socket = {};
      followed.identity.reset();
      followed.moved = true;
    }
    // Which sources share a device is known before any opens anew.
    if (namespacesChanged_ &&
        std::ranges::any_of(followed_, [](const auto& each) { return each.second.moved; })) {
      namespacesChanged_();
    }
    // A source may close, and so leave, while it is told.
    for (auto each = followed_.begin(); each != followed_.end();) {
      if (!each->second.moved) {
        ++each;
        continue;
      }
      each->second.moved = false;
      const Pexon::NamespaceName netns = each->first;
      tellEach(netns, [&netns](Pexon::DeviceSource& source) { source.namespaceChanged(netns); });
      each = followed_.begin();
    }
  } catch (const std::bad_alloc&) {
    return;
  }
}

void DeviceWatcher::leave(const Pexon::NamespaceName& netns, Pexon::DeviceSource& source) {
  const auto followed = followed_.find(netns);
  if (followed == followed_.end()) return;
  followed->second.sources.erase(&source);
  if (followed->second.sources.empty()) followed_.erase(followed);
}

/// A source may close, and so leave, while it is told.
template <class Call>
void DeviceWatcher::tellEach(const Pexon::NamespaceName& netns, Call call) {
  const auto followed = followed_.find(netns);
  if (followed == followed_.end()) return;
  for (Pexon::DeviceSource* source : std::set(followed->second.sources)) {
    const auto still = followed_.find(netns);
    if (still == followed_.end()) return;
    if (still->second.sources.contains(source)) call(*source);
  }
}

void DeviceWatcher::tell(const Pexon::NamespaceName& netns, int index, std::string_view name) {
  tellEach(netns, [&](Pexon::DeviceSource& source) { source.linkChanged(netns, index, name); });
}

bool DeviceWatcher::follows(const Pexon::NamespaceName& netns, int socket) const {
  const auto followed = followed_.find(netns);
  return followed != followed_.end() && followed->second.socket.get() == socket;
}

/// A handler may leave the namespace, so nothing of it is used after one has run. The kernel says
/// once that it had more to say than the socket could hold, and says so again only once the socket
/// has been emptied: what it drops before then goes unsaid. So the sources look at every device
/// once what was queued has been read, and news that comes while they look is queued anew.
void DeviceWatcher::read(const Pexon::NamespaceName& netns, int socket) {
  alignas(nlmsghdr) std::array<char, 32768> buffer;
  bool lost = false;
  for (;;) {
    const ssize_t size = recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (size < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {
        lost = true;
        continue;
      }
      if (!std::exchange(lost, false)) return;
      tell(netns, 0, {});
      if (!follows(netns, socket)) return;
      continue;
    }
    // What is queued is older than the look that follows.
    if (lost) continue;
    auto length = static_cast<U32>(size);
    for (const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
         NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
      if (message->nlmsg_type != RTM_NEWLINK && message->nlmsg_type != RTM_DELLINK) continue;
      if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
      const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
      tell(netns, link->ifi_index, linkName(*message));
      if (!follows(netns, socket)) return;
    }
  }
}

}  // namespace Host
