/*
 * Merges the VRFs of a patch, with their settings, neighbors and routes, into a Change. Routes go
 * separately: `route` takes them one by one during parsing, and `vrfs` merges the rest from the
 * document. Both reach a VRF through change.vrf(name). Path lists and their parts are interned, so
 * a route holds a handle to its list.
 */
#include "host/State/Read.h"

namespace Host::Read {
namespace {

constexpr U16 max16 = std::numeric_limits<U16>::max();

// One element of a route's list while it is read; `paths` then splits it into next hop and
// attributes.
struct Path : NextHop {
  std::optional<BgpAttributes> bgp;
};

Pexon::IpGenPrefix prefix(const Value& value) {
  return value.parsed("an IPv4 or IPv6 prefix (no bits set beyond its length)",
                      Pexon::IpGenPrefix::parse);
}

U32 community(const Value& value) {
  return value.parsed("a community (0:0 to 65535:65535)", [](std::string_view text) {
    const size_t colon = text.find(':');
    const auto high = Pexon::parseNumber(text.substr(0, colon), max16);
    const auto low = Pexon::parseNumber(text.substr(colon + 1), max16);
    // Without a colon, colon + 1 wraps to 0 and both halves parse the whole text, so only the npos
    // test refuses "100". With one, "1:2" gives 1 << 16 | 2, which is 65538.
    return colon != text.npos && high && low ? std::optional(*high << 16 | *low) : std::nullopt;
  });
}

// An empty list becomes the empty handle, the same as no communities at all.
Interned<Communities> communities(const Value& value) {
  Communities list = arrayOf(community)(value);
  return list.empty() ? Interned<Communities>() : Interned(std::move(list));
}

// Plain numbers in a row form one sequence and a nested array forms a set: [1, 2, [3, 4], 5] gives
// sequence 1 2, set 3 4, sequence 5.
Interned<AsPath> asPath(const Value& value) {
  AsPath path;
  value.forEachElement([&](const Value& element) {
    if (element.isArray()) {
      path.push_back({.isSet = true, .numbers = arrayOf(asNumber)(element)});
    } else {
      if (path.empty() || path.back().isSet) path.emplace_back();
      path.back().numbers.push_back(asNumber(element));
    }
    // Both branches leave a last segment, so back() is valid. An empty nested array is refused
    // here, and so is a sequence once it grows past 65535.
    if (const size_t length = path.back().numbers.size(); length == 0 || length > max16) {
      refuse(element.place(), "an AS set or sequence holds 1 to 65535 AS numbers");
    }
  });
  return Interned(std::move(path));
}

// Starts from a fresh Path, so an element replaces a path whole instead of merging into an old
// one.
Path path(const Value& value, Pexon::AddressFamily family) {
  static const Fields<Path> fields = {
      {"address", &Path::address, ipAddress},
      {"interface", &Path::intf, interfaceName},
      {"bgp", &Path::bgp,
       optionalObject<BgpAttributes>({
           {"nexthop", &BgpAttributes::nexthop, ipAddress},
           {"asPath", &BgpAttributes::asPath, asPath},
           {"communities", &BgpAttributes::communities, communities},
           {"localPref", &BgpAttributes::localPref, integer<U32>("a local preference")},
       })},
  };
  // mergeFields would accept null as null for every key.
  if (value.isNull()) value.isNot("an object");
  Path result;
  mergeFields(value, result, fields);
  if (result.address.family() != family) {
    refuse(value.place() + "/address", "an address of the prefix's family is required");
  }
  if (result.intf.empty()) refuse(value.place() + "/interface", "is required of a path");
  // With attributes given, a missing BGP next hop becomes the path's own address, and a missing AS
  // path becomes an interned empty one.
  if (result.bgp && result.bgp->nexthop == Pexon::IpGenAddr()) result.bgp->nexthop = result.address;
  if (result.bgp && !result.bgp->asPath) result.bgp->asPath = Interned(AsPath());
  return result;
}

Interned<Paths> paths(const Value& value, Pexon::AddressFamily family) {
  std::vector<NextHop> nextHops;
  std::vector<Interned<BgpAttributes>> bgp;
  value.forEachElement([&](const Value& element) {
    Path next = path(element, family);
    nextHops.push_back({next.address, next.intf});
    bgp.push_back(next.bgp ? Interned(std::move(*next.bgp)) : Interned<BgpAttributes>());
  });
  // The attributes are either absent altogether or run parallel to the next hops, with an empty
  // handle for a path that has none.
  if (std::ranges::none_of(bgp, &Interned<BgpAttributes>::id)) bgp.clear();
  return Interned(Paths{Interned(std::move(nextHops)), std::move(bgp)});
}

void neighbors(const Value& value, VrfChange& change) {
  mapOf(ipAddress, macAddress)(value, change.neighbors);
}

/// The routes themselves were taken while they were parsed.
void routes(const Value& value, VrfChange& change) {
  if (value.isNull()) return change.routes.clear();
  value.forEachMember([](const Value&) {});
}

void vrf(const Value& value, const L3::VrfName& name, VrfChange& change) {
  static const Fields<VrfChange> fields = {
      {"netns", &VrfSettings::netns, namespaceName},
      {"active", &VrfSettings::active, boolean},
      {"neighbors", neighbors},
      {"routes", routes},
      {"bgp", &VrfSettings::bgp,
       optionalObject<BgpState>(
           {{"as", &BgpState::as, asNumber}, {"export", &BgpState::exported, boolean}})},
  };
  mergeFields(value, change, fields);
  const bool isDefault = name == L3::defaultVrf;
  // Null has just reset every field, so a VRF other than default is no longer held and needs no
  // namespace. The default VRF stays held, only emptied.
  change.held = isDefault || !value.isNull();
  if (change.held && change.netns.empty() != isDefault) {
    refuse(value.place() + "/netns",
           isDefault ? "the default VRF has none" : "is required of every VRF but default");
  }
}

}  // namespace

void vrfs(const Value& value, Change& change) {
  if (value.isNull()) {
    // Passes the null on to each VRF of the state before the change, so each is reset by the same
    // rules as one named in the patch.
    for (const auto& [name, state] : change.before.vrfs) vrf(value, name, change.vrf(name));
    return;
  }
  value.forEachMember([&](const Value& member) {
    const L3::VrfName name = member.key(vrfName);
    vrf(member, name, change.vrf(name));
  });
}

bool route(std::span<const std::string> path, const Value& member, Change& change) {
  if (path.size() != 4 || path[0] != "vrfs" || path[2] != "routes") return false;
  // A name that is no VRF's is refused when the document is read.
  if (path[1].size() > L3::VrfName::maxBytes) return true;
  const Pexon::IpGenPrefix key = member.key(prefix);
  // Null erases the route; anything else replaces its whole list of paths. The prefix gives the
  // family that each path's address must have.
  mergeEntry(member, change.vrf(path[1]).routes, key,
             [&](const Value& value) { return paths(value, key.address().family()); });
  return true;
}

}  // namespace Host::Read
