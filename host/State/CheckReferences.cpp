#include <array>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "host/NamespaceFolder.h"
#include "host/State/Read.h"

namespace Host::Read {
namespace {

using Pexon::IntfId;

std::string placeOf(IntfId intf) { return pointer({"interfaces", intf.stringValue()}); }

/// Counts a reference that the change drops (`sign` -1) or makes (1). One that it makes must lead
/// to an interface; `place` gives its JSON pointer.
void count(Change& change, S64 sign, IntfId intf, Referrer referrer, auto place) {
  if (sign > 0 && !change.interfaces.after(intf)) {
    refuse(place(), intf.stringValue() + " is not an interface that the state holds");
  }
  change.references[{intf, referrer}] += sign;
}

/// Calls `visit(sign, key, value)` for each value that an edit drops (-1) or writes (1).
void forEachSide(const auto& edit, auto visit) {
  edit.forEach([&](const auto& key, const auto* before, const auto* after) {
    if (before) visit(-1, key, *before);
    if (after) visit(1, key, *after);
  });
}

void countPortReferences(Change& change) {
  forEachSide(change.interfaces, [&](S64 sign, IntfId intf, const InterfaceState& state) {
    if (state.lag.empty()) return;
    count(change, sign, state.lag, Referrer::member, [&] { return placeOf(intf) + "/lag"; });
  });
  forEachSide(change.vrrpVirtualMacs, [&](S64 sign, IntfId intf, const auto& /*macs*/) {
    count(change, sign, intf, Referrer::virtualMac,
          [&] { return pointer({"bridging", "vrrpVirtualMacs", intf.stringValue()}); });
  });
  forEachSide(change.macTable, [&](S64 sign, const VlanAndMac& key, IntfId port) {
    count(change, sign, port, Referrer::macEntry, [&] {
      return pointer({"bridging", "macTable", std::to_string(key.first), key.second.stringValue()});
    });
  });
}

void countRouteReferences(Change& change, const L3::VrfName& vrf, const Edit<Routes>& routes) {
  forEachSide(routes, [&](S64 sign, const Pexon::IpGenPrefix& prefix, const auto& paths) {
    const std::vector<NextHop>& nextHops = *paths->nextHops;
    for (size_t i = 0; i < nextHops.size(); ++i) {
      count(change, sign, nextHops[i].intf, Referrer::route, [&] {
        return pointer({"vrfs", vrf.stringValue(), "routes", prefix.stringValue(),
                        std::to_string(i), "interface"});
      });
    }
  });
}

void checkUnreferenced(const Change& change, IntfId intf) {
  constexpr std::array<std::pair<Referrer, const char*>, 4> referrers = {{
      {Referrer::member, "a member port"},
      {Referrer::virtualMac, "vrrpVirtualMacs"},
      {Referrer::macEntry, "macTable"},
      {Referrer::route, "a route"},
  }};
  for (const auto& [referrer, name] : referrers) {
    const S64* before = lookUp(change.before.references, {intf, referrer});
    const S64* added = lookUp(change.references, {intf, referrer});
    if (orEmpty(before) + orEmpty(added) > 0) {
      refuse(placeOf(intf), "cannot be removed while " + std::string(name) + " refers to it");
    }
  }
}

void checkVrfUnused(const Change& change, const L3::VrfName& vrf) {
  for (const auto& [intf, before] : change.before.interfaces) {
    const InterfaceState* after = before.vrf == vrf ? change.interfaces.after(intf) : nullptr;
    if (after && after->vrf == vrf) {
      refuse(pointer({"vrfs", vrf.stringValue()}),
             "cannot be removed while " + intf.stringValue() + " belongs to it");
    }
  }
}

/// Refuses a claim that two ports make, such as the same ifIndex: `claimOf(state)` gives a port's
/// claim, if it has one, and `describe(claim)` says it. A port that keeps its claim is only checked
/// against those that make one anew, so that a patch pays for the ports that it changes.
void checkClaims(const Change& change, const char* key, auto claimOf, auto describe) {
  using Claim = decltype(claimOf(std::declval<const InterfaceState&>()))::value_type;
  const auto refuseSecondUse = [&](IntfId intf, const Claim& claim, IntfId owner) {
    refuse(placeOf(intf) + "/" + key,
           describe(claim) + " is already the " + key + " of " + owner.stringValue());
  };
  std::map<Claim, IntfId> claimed;
  change.interfaces.forEach([&](IntfId intf, const auto* before, const auto* after) {
    if (!after || !isPort(intf)) return;
    const auto claim = claimOf(*after);
    if (!claim || (before && claimOf(*before) == claim)) return;
    const auto [made, isFirst] = claimed.emplace(*claim, intf);
    if (!isFirst) refuseSecondUse(intf, *claim, made->second);
  });
  if (claimed.empty()) return;
  // The claim is said as the port that makes it anew gives it.
  for (const auto& [owner, before] : change.before.interfaces) {
    const auto claim = claimOf(before);
    const auto claimant = claim ? claimed.find(*claim) : claimed.end();
    const InterfaceState* after =
        claimant != claimed.end() ? change.interfaces.after(owner) : nullptr;
    if (after && claimOf(*after) == claim) {
      refuseSecondUse(claimant->second, claimant->first, owner);
    }
  }
}

void checkIfIndexes(const Change& change) {
  checkClaims(
      change, "ifIndex", [](const InterfaceState& state) { return std::optional(state.ifIndex); },
      [](U32 ifIndex) { return std::to_string(ifIndex); });
}

/// A device by the identity of its namespace, for two names may lead to one namespace, and a port
/// without one is in the host's own; by the namespace's name while it is missing. It is said by the
/// names that a port gives.
struct Device {
  std::optional<NamespaceFolder::Identity> netns;
  Pexon::NamespaceName netnsName;
  std::string name;

  auto key() const { return std::tie(netns, netns ? empty : netnsName, name); }
  bool operator==(const Device& other) const { return key() == other.key(); }
  bool operator<(const Device& other) const { return key() < other.key(); }

  static inline const Pexon::NamespaceName empty;
};

/// Two ports on one device would each sample and count all of its frames. A device of the same
/// name in another namespace is another device.
void checkDevices(const Change& change) {
  NamespaceFolder::Identities identityOf;
  checkClaims(
      change, "device",
      [&identityOf](const InterfaceState& state) {
        if (state.device.empty()) return std::optional<Device>();
        return std::optional(Device{identityOf(state.netns), state.netns, state.device});
      },
      [](const Device& device) {
        return device.name +
               (device.netnsName.empty() ? "" : " in " + device.netnsName.stringValue());
      });
}

}  // namespace

void checkReferences(Change& change) {
  countPortReferences(change);
  for (const auto& [name, vrf] : change.vrfs) {
    countRouteReferences(change, name, vrf.routes);
    if (vrf.before && !vrf.held) checkVrfUnused(change, name);
  }
  change.interfaces.forEach([&](IntfId intf, const auto* /*before*/, const InterfaceState* after) {
    if (!after) return checkUnreferenced(change, intf);
    if (!change.holdsVrf(after->vrf)) {
      refuse(placeOf(intf) + "/vrf",
             after->vrf.stringValue() + " is not a VRF that the state holds");
    }
  });
  checkIfIndexes(change);
  checkDevices(change);
}

}  // namespace Host::Read
