/*
 * Unshares the user, mount and network namespaces, maps the caller to root in them, and uses that
 * root to mount an empty /run and bring loopback up.
 */
#include "tests/Support/PrivateNetwork.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace Testing {
namespace {

bool writeFile(const char* path, const std::string& text) {
  return static_cast<bool>(std::ofstream(path) << text << std::flush);
}

std::string failure(const char* what) {
  return std::string("this system forbids private namespaces: ") + what + ": " +
         std::strerror(errno);
}

}  // namespace

std::string enterPrivateNetwork() {
  // Read before unshare(): until the maps are written, the new user namespace reports overflow ids
  // instead.
  const std::string user = std::to_string(geteuid());
  const std::string group = std::to_string(getegid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) < 0) return failure("unshare");
  // An unprivileged process may write gid_map only once setgroups is denied, so this order
  // matters. Each map covers a single id.
  if (!writeFile("/proc/self/setgroups", "deny") ||
      !writeFile("/proc/self/uid_map", "0 " + user + " 1") ||
      !writeFile("/proc/self/gid_map", "0 " + group + " 1")) {
    return failure("mapping the user");
  }
  if (mount("tmpfs", "/run", "tmpfs", 0, nullptr) < 0) return failure("mounting /run");
  shell("mkdir /run/netns && ip link set lo up");
  return {};
}

void shell(const std::string& command) {
  if (std::system(("PATH=$PATH:/usr/sbin:/sbin; " + command).c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

}  // namespace Testing
