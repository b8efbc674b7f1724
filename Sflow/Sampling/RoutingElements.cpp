#include "Sflow/Sampling/RoutingElements.h"

#include "Sflow/Trace.h"

namespace Sflow {

using namespace Routing::Bgp;
using Plenk::Routing::BgpRouteInfoStatusEntry;

namespace {

bool isSet(AsPathSegInfoType type) { return type <= AsPathSegInfoType::asSet; }

/// Whether the segment leaves open which of its ASes comes first or last.
bool isUnordered(const AsPathAttrInfoEntry& path, size_t segment) {
  return isSet(path.segType[segment]) && segment < path.segLen.size() && path.segLen[segment] > 1;
}

/// The AS path of the route back to the source, if it has one.
const AsPathAttrInfoEntry* sourcePath(const BgpRouteInfoStatusEntry& entrySrc,
                                      const Pexon::IpGenAddr& srcNexthop,
                                      const BgpAttrInfoStatus& attrStatus) {
  if (!entrySrc) {
    VEK_TRACE(Trace::sm, 6, "no entrySrc for this sample");
    return nullptr;
  }
  const BgpAttrInfoId id = getBgpAttrInfoId(entrySrc, srcNexthop, attrStatus);
  VEK_TRACE(Trace::sm, 6, "source ecmp = " << entrySrc.ecmp << ", real bgpAttrInfoId = " << id);
  const BgpAttrInfoEntry& attributes = attrStatus.bgpAttrInfo(id);
  return id == 0 || !attributes ? nullptr : attrStatus.asPathAttrInfo(attributes.asPathAttrId);
}

void fillSourceAs(Sfl::ExtendedGateway& gateway, const AsPathAttrInfoEntry& path) {
  VEK_TRACE(Trace::sm, 6, "retrieving as path for source ip");
  if (!path.segType.empty() && !path.segData.empty()) {
    const std::span<const U32> numbers = path.segData;
    if (!isUnordered(path, 0)) gateway.srcPeerAs = numbers.front();
    if (!isUnordered(path, path.segType.size() - 1)) gateway.srcAs = numbers.back();
  }
  VEK_TRACE(Trace::sm, 6, "src_as = " << gateway.srcAs << ", src_peer_as = " << gateway.srcPeerAs);
}

/// A path whose lengths and data disagree is reported as far as its data goes.
std::span<const Sfl::AsPathSegment> segmentsOf(const AsPathAttrInfoEntry& path,
                                               GatewayElement& storage) {
  VEK_TRACE(Trace::sm, 6, "number of aspath segments = " << path.segType.size());
  const size_t count = std::min(path.segType.size(), path.segLen.size());
  std::span segments(&storage.onlySegment, std::min<size_t>(count, 1));
  if (count > 1) {
    storage.segments.resize(count);
    segments = storage.segments;
  }

  std::span<const U32> rest = path.segData;
  for (size_t i = 0; i < count; ++i) {
    if (rest.empty() && path.segLen[i] > 0) return segments.first(i);
    const auto numbers = rest.first(std::min<size_t>(path.segLen[i], rest.size()));
    rest = rest.subspan(numbers.size());
    VEK_TRACE(Trace::sm, 6, "length of " << i << " segment = " << numbers.size());
    for (size_t n = 0; n < numbers.size(); ++n) {
      VEK_TRACE(Trace::sm, 6, "asn[ " << n << "] = " << numbers[n]);
    }
    const U32 type =
        isSet(path.segType[i]) ? Sfl::AsPathSegment::set : Sfl::AsPathSegment::sequence;
    VEK_TRACE(Trace::sm, 6, "type = " << type);
    segments[i] = {type, numbers};
  }
  return segments;
}

std::span<const Sfl::AsPathSegment> destinationPath(const BgpAttrInfoEntry& attributes,
                                                    const BgpAttrInfoStatus& attrStatus,
                                                    GatewayElement& storage) {
  VEK_TRACE(Trace::sm, 6, "retrieving as path for destination ip");
  VEK_TRACE(Trace::sm, 6,
            "commListId = " << attributes.commListId << ", asPathAttrId = "
                            << attributes.asPathAttrId << ", bgpNexthop = " << attributes.bgpNexthop
                            << ", localpref = " << attributes.localpref);
  if (const auto* path = attrStatus.asPathAttrInfo(attributes.asPathAttrId))
    return segmentsOf(*path, storage);
  VEK_TRACE(Trace::sm, 0, "as path not found for " << attributes.asPathAttrId);
  return {};
}

std::span<const U32> communitiesOf(const CommListInfoEntry* list) {
  if (!list) return {};
  const std::span<const U32> communities = list->commList;
  VEK_TRACE(Trace::sm, 6, "communities length = " << communities.size());
  for (size_t i = 0; i < communities.size(); ++i) {
    VEK_TRACE(Trace::sm, 6, "communities[ " << i << "] = " << communities[i]);
  }
  return communities;
}

_SFLAddress reportedNexthop(const Pexon::IpGenAddr& bgpNexthop, bool known) {
  if (known) return bgpNexthop;
  VEK_TRACE(Trace::sm, 6, "ECMP and not able to find output port, set nexthop to 0");
  if (bgpNexthop.isIpv4()) return Pexon::IpAddr();
  return Pexon::Ip6Addr();
}

template <class T>
const T* objectOf(const Vek::Ptr<T>* found) {
  return found ? found->get() : nullptr;
}

}  // namespace

void addExtendedRouterHeader(_SFLFlow_sample& sample, _SFLFlow_sample_element& element,
                             const _SFLAddress& nexthop, U32 srcMask, U32 dstMask) {
  VEK_TRACE(Trace::sm, 6, "Adding flow sample extended router header");
  sample.prepend(element, Sfl::ExtendedRouter{nexthop, srcMask, dstMask});
}

BgpAttrInfoId getBgpAttrInfoId(const BgpRouteInfoStatusEntry& entry,
                               const Pexon::IpGenAddr& nexthop,
                               const BgpAttrInfoStatus& attrStatus) {
  if (!entry.ecmp) return entry.bgpAttrInfoId;

  const auto* set = objectOf(attrStatus.bgpAttrInfoSet().find(entry.bgpAttrInfoId));
  const auto* resolved = objectOf(attrStatus.resolvedNexthop().find(nexthop));
  VEK_TRACE(Trace::sm, 6, "setId = " << entry.bgpAttrInfoId << ", rnh = " << nexthop);
  if (set && resolved) {
    // Both are in address order, and the set has few paths, however many next hops resolve here.
    for (const auto& [bgpNexthop, id] : set->bgpAttrInfoId().items()) {
      if (id != 0 && resolved->bgpNexthop(bgpNexthop)) return id;
    }
  }
  VEK_TRACE(Trace::sm, 6,
            "Unable to find bgpAttrInfoId, idEntry = " << Vek::Ptr(set)
                                                       << ", nhEntry = " << Vek::Ptr(resolved));
  return 0;
}

void addExtendedGatewayHeader(_SFLFlow_sample& sample, GatewayElement& storage,
                              const BgpRouteInfoStatusEntry& entrySrc,
                              const BgpRouteInfoStatusEntry& entryDst,
                              const Pexon::IpGenAddr& srcNexthop,
                              const Pexon::IpGenAddr& dstNexthop, bool nexthopKnown,
                              const BgpAttrInfoStatus& attrStatus) {
  VEK_TRACE(Trace::sm, 6, "Adding flow sample extended gateway header");
  VEK_TRACE(Trace::sm, 6,
            "ourAs = " << attrStatus.ourAs() << ", bgpAttrInfoId = " << entryDst.bgpAttrInfoId);
  const BgpAttrInfoId id = getBgpAttrInfoId(entryDst, dstNexthop, attrStatus);
  if (id == 0) return;
  VEK_TRACE(Trace::sm, 6, "destinaion ecmp = " << entryDst.ecmp << ", real bgpAttrInfoId = " << id);
  const BgpAttrInfoEntry& attributes = attrStatus.bgpAttrInfo(id);
  if (!attributes) {
    VEK_TRACE(Trace::sm, 0, "BgpAttrInfoEntry not found for " << id);
    return;
  }

  Sfl::ExtendedGateway gateway{.nexthop = reportedNexthop(attributes.bgpNexthop, nexthopKnown),
                               .as = attrStatus.ourAs()};
  if (const auto* path = sourcePath(entrySrc, srcNexthop, attrStatus)) fillSourceAs(gateway, *path);
  gateway.dstAsPath = destinationPath(attributes, attrStatus, storage);
  gateway.communities = communitiesOf(attrStatus.commListInfo().find(attributes.commListId));
  gateway.localpref = attributes.localpref != 0 ? attributes.localpref : entryDst.localpref;
  VEK_TRACE(Trace::sm, 6, "localpref = " << gateway.localpref);
  sample.prepend(storage.element, gateway);
}

}  // namespace Sflow
