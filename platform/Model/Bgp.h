#pragma once

// What BGP exports about its routes. A VRF has one BgpAttrInfoStatus and, for each family, a
// BgpExportVrfStatus and a route-information table, which must be in place before the export's
// state becomes `exported`. For a route of type `bgp` a writer fills:
//
// - for each path, a `bgpAttrInfo` entry with its `asPathAttrInfo` and, if any, its `commListInfo`;
// - for a route of one path, a table entry {prefix, the path's id};
// - for a route of several, a table entry {prefix, a set's id, .ecmp = true}; that
//   `bgpAttrInfoSet`, from each path's BGP next hop to its id; and, under each path's forwarding
//   next hop, a `resolvedNexthop` that lists the path's BGP next hop.
//
// The writer chooses the ids of each kind, from 1 up, and uses freed ones again: they
// index arrays. Equal attributes should share one id.

#include <ostream>

#include "Pexon/Address.h"
#include "Vek/Attribute.h"
#include "Vek/SmallArray.h"

namespace Routing::Bgp {

enum class BgpExportState : U8 { notExported = 0, exported = 1 };

inline std::ostream& operator<<(std::ostream& out, BgpExportState state) {
  return out << (state == BgpExportState::exported ? "exported" : "notExported");
}

/// Whether BGP publishes one VRF's route-information table of one family.
class BgpExportVrfStatus final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onState() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_ATTRIBUTE(BgpExportState, state, onState)
};

using BgpAttrInfoId = U32;
using BgpAttrInfoSetId = U32;

/// The attributes of one path.
struct BgpAttrInfoEntry {
  BgpAttrInfoId bgpAttrInfoId = 0;
  U32 asPathAttrId = 0;
  /// 0 for no communities.
  U32 commListId = 0;
  U32 localpref = 0;
  Pexon::IpGenAddr bgpNexthop;

  bool operator!() const { return *this == BgpAttrInfoEntry(); }
  auto operator<=>(const BgpAttrInfoEntry&) const = default;
};

enum class AsPathSegInfoType : U8 {
  unspecified = 0,
  asSet = 1,
  asSequence = 2,
  confedSequence = 3
};

/// An AS path: each segment's type and length, and the AS numbers of all segments in a row. Each
/// list is made from a braced list or a std::vector.
struct AsPathAttrInfoEntry {
  Vek::SmallArray<AsPathSegInfoType, 4> segType;
  Vek::SmallArray<U16, 2> segLen;
  Vek::SmallArray<Pexon::AutonomousSystem, 9> segData;
};

struct CommListInfoEntry {
  Vek::SmallArray<U32, 7> commList;
};

/// The paths of an ECMP route.
class BgpAttrInfoSet final : public Vek::Entity {
 public:
  using Entity::Entity;

  /// By BGP next hop.
  VEK_TABLE(Pexon::IpGenAddr, BgpAttrInfoId, bgpAttrInfoId)
};

/// A next hop towards which the switch forwards.
class ResolvedNexthop final : public Vek::Entity {
 public:
  using Entity::Entity;

  /// The BGP next hops that resolve through it. A set: every value is true.
  VEK_TABLE(Pexon::IpGenAddr, bool, bgpNexthop)
};

/// The path attributes of one VRF, to which its route-information tables refer.
class BgpAttrInfoStatus final : public Vek::Entity {
 public:
  using Entity::Entity;

  VEK_FIELD(Pexon::AutonomousSystem, ourAs)
  VEK_ID_TABLE(BgpAttrInfoId, BgpAttrInfoEntry, bgpAttrInfo)
  VEK_ID_TABLE(BgpAttrInfoSetId, Vek::Ptr<BgpAttrInfoSet>, bgpAttrInfoSet)
  VEK_HASH_TABLE(Pexon::IpGenAddr, Vek::Ptr<ResolvedNexthop>, resolvedNexthop)
  VEK_ID_TABLE(U32, AsPathAttrInfoEntry, asPathAttrInfo)
  VEK_ID_TABLE(U32, CommListInfoEntry, commListInfo)

  /// The empty entry for an unknown id.
  const BgpAttrInfoEntry& bgpAttrInfo(BgpAttrInfoId id) const {
    const BgpAttrInfoEntry* entry = bgpAttrInfo_.find(id);
    return entry ? *entry : Vek::emptyValue<BgpAttrInfoEntry>;
  }
  const AsPathAttrInfoEntry* asPathAttrInfo(U32 id) const { return asPathAttrInfo_.find(id); }
};

}  // namespace Routing::Bgp

namespace Plenk::Routing {

struct BgpRouteInfoStatusEntry {
  Pexon::IpGenPrefix key;
  U32 bgpAttrInfoId = 0;
  /// Stands in for a path's local preference of 0.
  U32 localpref = 0;
  /// The id names a set of paths.
  bool ecmp = false;

  bool operator!() const { return *this == BgpRouteInfoStatusEntry(); }
  bool operator==(const BgpRouteInfoStatusEntry&) const = default;
};

/// The BGP routes of one VRF and family, by exact prefix.
class BgpRouteInfoStatus final : public Vek::Entity {
 public:
  using Entity::Entity;

  /// The empty entry for a prefix that the table does not hold.
  BgpRouteInfoStatusEntry entry(const Pexon::Prefix& key) const { return entryIn(v4_, key); }
  BgpRouteInfoStatusEntry entry(const Pexon::Ip6Prefix& key) const { return entryIn(v6_, key); }
  BgpRouteInfoStatusEntry entry(const Pexon::IpGenPrefix& key) const {
    return key.address().isIpv4() ? entry(key.v4Prefix()) : entry(key.v6Prefix());
  }

  void entryIs(const BgpRouteInfoStatusEntry& entry) {
    const Pexon::IpGenPrefix& key = entry.key;
    const Info info{entry.bgpAttrInfoId, entry.localpref, entry.ecmp};
    (key.address().isIpv4() ? v4_[key.v4Prefix()] : v6_[key.v6Prefix()]) = info;
  }

  void entryDel(const Pexon::IpGenPrefix& key) {
    key.address().isIpv4() ? v4_.erase(key.v4Prefix()) : v6_.erase(key.v6Prefix());
  }

  /// Announces an entry(), so that the cache misses of several look-ups overlap.
  void prefetch(const Pexon::Prefix& key) const { v4_.prefetch(key); }
  void prefetch(const Pexon::Ip6Prefix& key) const { v6_.prefetch(key); }

 private:
  /// An entry without its key, which the map holds already.
  struct Info {
    U32 bgpAttrInfoId = 0;
    U32 localpref = 0;
    bool ecmp = false;
  };

  template <class Prefix>
  static BgpRouteInfoStatusEntry entryIn(const Vek::HashMap<Prefix, Info>& map, const Prefix& key) {
    const Info* info = map.find(key);
    if (!info) return {};
    return {key, info->bgpAttrInfoId, info->localpref, info->ecmp};
  }

  Vek::HashMap<Pexon::Prefix, Info> v4_;
  Vek::HashMap<Pexon::Ip6Prefix, Info> v6_;
};

}  // namespace Plenk::Routing
