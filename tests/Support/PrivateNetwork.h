#pragma once

#include <string>

namespace Testing {

/// Moves this process, for good, into user, mount and network namespaces of its own, where it is
/// root, loopback is up and /run/netns is empty. Returns why the system forbids that; empty on
/// success. Call it first in a test, and skip the test when it fails.
std::string enterPrivateNetwork();

/// Runs a shell command, such as "ip netns add red". Throws when it fails.
void shell(const std::string& command);

}  // namespace Testing
