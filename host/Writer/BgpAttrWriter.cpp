#include "host/Writer/BgpAttrWriter.h"

namespace Host {

using namespace Routing::Bgp;

namespace {

bool isEcmp(const Paths& paths) { return paths.bgp.size() > 1; }

}  // namespace

Plenk::Routing::BgpRouteInfoStatusEntry BgpAttrWriter::entry(const Pexon::IpGenPrefix& prefix,
                                                             const Interned<Paths>& paths) {
  if (isEcmp(*paths)) return {.key = prefix, .bgpAttrInfoId = paths.id(), .ecmp = true};
  return {.key = prefix, .bgpAttrInfoId = paths->bgp.front().id()};
}

void BgpAttrWriter::count(Use use, const Interned<Paths>& paths) {
  if (isEcmp(*paths)) return countSet(use, paths);
  countAttributes(use, paths->bgp.front());
}

void BgpAttrWriter::countSet(Use use, const Interned<Paths>& paths) {
  if (!sets_.count(use, paths.id())) return;
  const auto set = Vek::make<BgpAttrInfoSet>();
  for (size_t i = 0; i < paths->bgp.size(); ++i) {
    const Interned<BgpAttributes>& attributes = paths->bgp[i];
    if (!attributes) continue;
    countAttributes(use, attributes);
    countResolution(use, {(*paths->nextHops)[i].address, attributes->nexthop});
    // A set has room for one path to each BGP next hop: the first.
    if (!set->bgpAttrInfoId().contains(attributes->nexthop)) {
      set->bgpAttrInfoIdIs(attributes->nexthop, attributes.id());
    }
  }
  if (use == Use::drop) return status_->bgpAttrInfoSetDel(paths.id());
  status_->bgpAttrInfoSetIs(paths.id(), set);
}

void BgpAttrWriter::countResolution(Use use, const Resolution& resolution) {
  if (!resolutions_.count(use, resolution)) return;
  const auto* listed = status_->resolvedNexthop().find(resolution.via);
  const auto entry = listed ? *listed : Vek::make<ResolvedNexthop>(resolution.via.stringValue());
  if (use == Use::add) {
    entry->bgpNexthopIs(resolution.bgpNexthop, true);
    status_->resolvedNexthopIs(resolution.via, entry);
  } else {
    entry->bgpNexthopDel(resolution.bgpNexthop);
    if (entry->bgpNexthop().empty()) status_->resolvedNexthopDel(resolution.via);
  }
}

void BgpAttrWriter::countAttributes(Use use, const Interned<BgpAttributes>& attributes) {
  if (!attributes_.count(use, attributes.id())) return;
  countAsPath(use, attributes->asPath);
  countCommunities(use, attributes->communities);
  if (use == Use::drop) return status_->bgpAttrInfoDel(attributes.id());
  status_->bgpAttrInfoIs(attributes.id(), {.bgpAttrInfoId = attributes.id(),
                                           .asPathAttrId = attributes->asPath.id(),
                                           .commListId = attributes->communities.id(),
                                           .localpref = attributes->localPref,
                                           .bgpNexthop = attributes->nexthop});
}

void BgpAttrWriter::countAsPath(Use use, const Interned<AsPath>& path) {
  if (!asPaths_.count(use, path.id())) return;
  if (use == Use::drop) return status_->asPathAttrInfoDel(path.id());
  std::vector<AsPathSegInfoType> types;
  std::vector<U16> lengths;
  std::vector<Pexon::AutonomousSystem> numbers;
  for (const AsSegment& segment : *path) {
    types.push_back(segment.isSet ? AsPathSegInfoType::asSet : AsPathSegInfoType::asSequence);
    lengths.push_back(static_cast<U16>(segment.numbers.size()));
    numbers.insert(numbers.end(), segment.numbers.begin(), segment.numbers.end());
  }
  status_->asPathAttrInfoIs(path.id(), {types, lengths, numbers});
}

void BgpAttrWriter::countCommunities(Use use, const Interned<Communities>& communities) {
  if (!communities || !communities_.count(use, communities.id())) return;
  if (use == Use::drop) return status_->commListInfoDel(communities.id());
  status_->commListInfoIs(communities.id(), {*communities});
}

}  // namespace Host
