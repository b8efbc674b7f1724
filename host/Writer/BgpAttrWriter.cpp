/*
 * Keeps one status entry for each BGP value that routes use, and counts its users so that the
 * first one writes the entry and the last one removes it. count() leads from a route to its set of
 * paths, from there to attributes and resolutions, and from attributes to AS path and communities;
 * a value already in use ends the descent. Add and drop run through the same code, and each step
 * names its opposite as its undo, so that a failure leaves counts and entries as they were.
 */
#include "host/Writer/BgpAttrWriter.h"

#include "host/Writer/Undo.h"

namespace Host {

using namespace Routing::Bgp;

namespace {

// Paths without BGP attributes count too: a route with three next hops, of which BGP learned one,
// has a size of 3 and is written as a set.
bool isEcmp(const Paths& paths) { return paths.bgp.size() > 1; }

}  // namespace

// Needs at least one element in `bgp`. The id must be the one that count() files the value under:
// that of the whole Paths for a set, that of the attributes for a single path.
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
  // The members are counted once for each set, not for each route: a thousand routes that share
  // one Paths bring the set's count to 1000, but add only one to each of its attributes.
  if (!sets_.count(use, paths.id())) return;
  const auto countPath = [&](Use way, size_t i) {
    const Interned<BgpAttributes>& attributes = paths->bgp[i];
    if (!attributes) return;
    countAttributes(way, attributes);
    orUndo([&] { countResolution(way, {(*paths->nextHops)[i].address, attributes->nexthop}); },
           [&] { countAttributes(opposite(way), attributes); });
  };
  // The set's own count was changed above, so it is the outermost thing to undo.
  orUndo(
      [&] {
        allOrNothing(
            paths->bgp.size(), [&](size_t i) { countPath(use, i); },
            [&](size_t i) { countPath(opposite(use), i); });
        orUndo([&] { writeSet(use, paths); },
               [&] {
                 // The write may have failed at any point, so it is reversed as well, and then the
                 // paths from last to first. With three paths the loop sees 2, 1 and 0.
                 writeSet(opposite(use), paths);
                 for (size_t i = paths->bgp.size(); i-- > 0;) countPath(opposite(use), i);
               });
      },
      [&] { sets_.count(opposite(use), paths.id()); });
}

void BgpAttrWriter::writeSet(Use use, const Interned<Paths>& paths) {
  if (use == Use::drop) return status_->bgpAttrInfoSetDel(paths.id());
  const auto set = Vek::make<BgpAttrInfoSet>();
  for (const Interned<BgpAttributes>& attributes : paths->bgp) {
    // A set has room for one path to each BGP next hop: the first.
    if (attributes && !set->bgpAttrInfoId().contains(attributes->nexthop)) {
      set->bgpAttrInfoIdIs(attributes->nexthop, attributes.id());
    }
  }
  status_->bgpAttrInfoSetIs(paths.id(), set);
}

// Several sets can share a pair of next hop and BGP next hop, so pairs have a count of their own.
void BgpAttrWriter::countResolution(Use use, const Resolution& resolution) {
  if (!resolutions_.count(use, resolution)) return;
  orUndo([&] { writeResolution(use, resolution); },
         [&] {
           writeResolution(opposite(use), resolution);
           resolutions_.count(opposite(use), resolution);
         });
}

void BgpAttrWriter::writeResolution(Use use, const Resolution& resolution) {
  // One entry holds all BGP next hops reached through the same address. If none is listed, a new
  // one stands in, also for a drop that undoes an unfinished add.
  const auto* listed = status_->resolvedNexthop().find(resolution.via);
  const auto entry = listed ? *listed : Vek::make<ResolvedNexthop>(resolution.via.stringValue());
  if (use == Use::add) {
    entry->bgpNexthopIs(resolution.bgpNexthop, true);
    status_->resolvedNexthopIs(resolution.via, entry);
  } else {
    entry->bgpNexthopDel(resolution.bgpNexthop);
    // With two BGP next hops behind one address, the first drop leaves the entry with the other,
    // and the second removes it.
    if (entry->bgpNexthop().empty()) status_->resolvedNexthopDel(resolution.via);
  }
}

void BgpAttrWriter::countAttributes(Use use, const Interned<BgpAttributes>& attributes) {
  if (!attributes_.count(use, attributes.id())) return;
  const auto uncount = [&] { attributes_.count(opposite(use), attributes.id()); };
  orUndo([&] { countAsPath(use, attributes->asPath); }, uncount);
  orUndo([&] { countCommunities(use, attributes->communities); },
         [&] {
           // A step that fails has undone its own part, so each undo covers the steps before it,
           // newest first.
           countAsPath(opposite(use), attributes->asPath);
           uncount();
         });
  // Comes after the AS path and communities, so that an added entry names ids that are already
  // written.
  orUndo([&] { writeAttributes(use, attributes); },
         [&] {
           writeAttributes(opposite(use), attributes);
           countCommunities(opposite(use), attributes->communities);
           countAsPath(opposite(use), attributes->asPath);
           uncount();
         });
}

void BgpAttrWriter::writeAttributes(Use use, const Interned<BgpAttributes>& attributes) {
  if (use == Use::drop) return status_->bgpAttrInfoDel(attributes.id());
  status_->bgpAttrInfoIs(attributes.id(), {.bgpAttrInfoId = attributes.id(),
                                           .asPathAttrId = attributes->asPath.id(),
                                           .commListId = attributes->communities.id(),
                                           .localpref = attributes->localPref,
                                           .bgpNexthop = attributes->nexthop});
}

void BgpAttrWriter::countAsPath(Use use, const Interned<AsPath>& path) {
  if (!asPaths_.count(use, path.id())) return;
  orUndo([&] { writeAsPath(use, path); },
         [&] {
           writeAsPath(opposite(use), path);
           asPaths_.count(opposite(use), path.id());
         });
}

void BgpAttrWriter::writeAsPath(Use use, const Interned<AsPath>& path) {
  if (use == Use::drop) return status_->asPathAttrInfoDel(path.id());
  std::vector<AsPathSegInfoType> types;
  std::vector<U16> lengths;
  std::vector<Pexon::AutonomousSystem> numbers;
  // The segments are flattened into parallel lists. A sequence 65001 65002 and then a set of three
  // numbers give two types, the lengths 2 and 3, and five numbers; only the lengths tell where a
  // segment ends.
  for (const AsSegment& segment : *path) {
    types.push_back(segment.isSet ? AsPathSegInfoType::asSet : AsPathSegInfoType::asSequence);
    lengths.push_back(static_cast<U16>(segment.numbers.size()));
    numbers.insert(numbers.end(), segment.numbers.begin(), segment.numbers.end());
  }
  status_->asPathAttrInfoIs(path.id(), {types, lengths, numbers});
}

void BgpAttrWriter::countCommunities(Use use, const Interned<Communities>& communities) {
  // Attributes may have no communities; then nothing is counted or written for them.
  if (!communities || !communities_.count(use, communities.id())) return;
  orUndo([&] { writeCommunities(use, communities); },
         [&] {
           writeCommunities(opposite(use), communities);
           communities_.count(opposite(use), communities.id());
         });
}

void BgpAttrWriter::writeCommunities(Use use, const Interned<Communities>& communities) {
  if (use == Use::drop) return status_->commListInfoDel(communities.id());
  status_->commListInfoIs(communities.id(), {*communities});
}

}  // namespace Host
