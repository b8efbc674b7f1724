#pragma once

// The readers and mergers that the files which read a patch share.

#include <limits>

#include "host/State/Change.h"
#include "host/State/Merge.h"

namespace Host::Read {

/// The reader of a whole number.
template <class T>
auto integer(std::string_view what, T least = 0, T most = std::numeric_limits<T>::max()) {
  return [=](const Value& value) { return static_cast<T>(value.integer(what, least, most)); };
}

bool boolean(const Value& value);
U16 vlanId(const Value& value);
Pexon::AutonomousSystem asNumber(const Value& value);
Pexon::EthAddr macAddress(const Value& value);
Pexon::IpGenAddr ipAddress(const Value& value);
Pexon::IntfId interfaceName(const Value& value);
L3::VrfName vrfName(const Value& value);
Pexon::NamespaceName namespaceName(const Value& value);

/// A text of 1 to `maxBytes` bytes, none of them a control character.
const std::string& name(const Value& value, std::string_view what, size_t maxBytes);

void interfaces(const Value& value, Change& change);
void vrfs(const Value& value, Change& change);

/// Merges the member at `path`, and returns true, if it is a route.
bool route(std::span<const std::string> path, const Value& member, Change& change);

/// Refuses a state whose parts do not fit together, and counts the change's references.
void checkReferences(Change& change);

}  // namespace Host::Read
