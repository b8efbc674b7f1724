/*
 * Keeps one route per prefix in the tables, picked from those that addresses give and the
 * configured one, together with the forwarding and BGP entries it needs. Both configure and
 * countLocal work out the route before and after a change and hand the pair to replace. Forwarding
 * entries are shared by count: one is written for its first user and removed after its last. Steps
 * that can fail are paired with an undo, which runs before the failure goes on to the caller.
 */
#include "host/Writer/RouteWriter.h"

#include "host/Writer/Undo.h"

namespace Host {

using Routing::RouteType;

namespace {

/// 0 for paths that lead nowhere.
Routing::FecId fecId(const Paths& paths) {
  return paths.nextHops->empty() ? 0 : paths.nextHops.id();
}

}  // namespace

RouteWriter::Route RouteWriter::route(RouteType type, std::vector<NextHop> nextHops) {
  return {type, Interned(Paths{Interned(std::move(nextHops))})};
}

RouteWriter::Route RouteWriter::configuredRoute(const Interned<Paths>* paths) {
  if (!paths) return {};
  return {(*paths)->bgp.empty() ? RouteType::staticRoute : RouteType::bgp, *paths};
}

// While an address gives a route for the prefix, nothing is written here; countLocal asks
// `configured` for the route once the last such one leaves.
void RouteWriter::configure(const Pexon::IpGenPrefix& prefix, const Interned<Paths>* before,
                            const Interned<Paths>* after) {
  if (!locals_.contains(prefix)) replace(prefix, configuredRoute(before), configuredRoute(after));
}

void RouteWriter::countLocal(Use use, const Pexon::IpGenPrefix& prefix, const Local& local,
                             const Configured& configured) {
  const auto entry = locals_.try_emplace(prefix).first;
  std::multiset<Local>& locals = entry->second;
  // An empty set must not stay, or configure would skip its writes for this prefix. This
  // invalidates `entry`, so it has to run last.
  const auto forgetEmpty = [&] {
    if (locals.empty()) locals_.erase(entry);
  };
  const auto winner = [&] {
    return locals.empty() ? configuredRoute(configured(prefix)) : locals.begin()->second;
  };
  const auto count = [&](Use way) {
    if (way == Use::add) return void(locals.insert(local));
    // Erases just one of several equal routes: when two interfaces have the same address, the
    // other's route to the CPU still counts. A drop needs an earlier add of the same route, since
    // find must hit.
    locals.erase(locals.find(local));
  };
  Route before;
  orUndo(
      [&] {
        before = winner();
        count(use);
      },
      forgetEmpty);
  orUndo([&] { replace(prefix, before, winner()); },
         [&] {
           count(opposite(use));
           forgetEmpty();
         });
  forgetEmpty();
}

void RouteWriter::replace(const Pexon::IpGenPrefix& prefix, const Route& before,
                          const Route& after) {
  if (prefix.address().isIpv4()) return replace(ipv4_, prefix.v4Prefix(), before, after);
  replace(ipv6_, prefix.v6Prefix(), before, after);
}

template <class Addr>
void RouteWriter::replace(const Tables<Addr>& tables, const Pexon::BasicPrefix<Addr>& prefix,
                          const Route& before, const Route& after) {
  const auto takeBack = [&] {
    writeRoute(tables, prefix, before);
    count(Use::drop, tables, after);
  };
  // The new forwarding entry is there before the route points to it, and the old one goes after
  // the route has left it. If both routes share next hops with no other user, the count runs 1, 2,
  // 1 and the entry is not touched.
  count(Use::add, tables, after);
  orUndo([&] { writeRoute(tables, prefix, after); }, takeBack);
  orUndo([&] { count(Use::drop, tables, before); }, takeBack);
}

template <class Addr>
void RouteWriter::writeRoute(const Tables<Addr>& tables, const Pexon::BasicPrefix<Addr>& prefix,
                             const Route& route) {
  if (route.type == RouteType::none) {
    tables.routes->routeDel(prefix);
  } else {
    tables.routes->routeIs(prefix, {fecId(*route.paths), route.type});
  }
  if (route.type == RouteType::bgp) {
    tables.bgpRoutes->entryIs(BgpAttrWriter::entry(prefix, route.paths));
  } else {
    // A prefix that turns from BGP to static, or loses its route, must not keep its BGP entry.
    tables.bgpRoutes->entryDel(prefix);
  }
}

template <class Addr>
void RouteWriter::count(Use use, const Tables<Addr>& tables, const Route& route) {
  if (route.type == RouteType::none) return;
  const bool bgp = route.type == RouteType::bgp;
  if (bgp) bgp_.count(use, route.paths);
  const Routing::FecId id = fecId(*route.paths);
  // Without next hops there is no forwarding entry to count, but BGP attributes were still counted
  // above.
  if (id == 0) return;
  orUndo(
      [&] {
        if (!fecs_.count(use, id)) return;
        orUndo([&] { writeFec(use, tables, route); },
               [&] {
                 // After a failed removal this writes the entry again, from the next hops that the
                 // route itself holds.
                 writeFec(opposite(use), tables, route);
                 fecs_.count(opposite(use), id);
               });
      },
      [&] {
        if (bgp) bgp_.count(opposite(use), route.paths);
      });
}

template <class Addr>
void RouteWriter::writeFec(Use use, const Tables<Addr>& tables, const Route& route) {
  const Routing::FecId id = fecId(*route.paths);
  if (use == Use::drop) return tables.forwarding->fecDel(id);
  std::vector<Routing::Via<Addr>> vias;
  for (const auto& [address, intf] : *route.paths->nextHops) {
    if constexpr (std::same_as<Addr, Pexon::IpAddr>) {
      vias.push_back({address.v4Addr(), intf});
    } else {
      vias.push_back({address.v6Addr(), intf});
    }
  }
  tables.forwarding->fecIs(id, vias);
}

}  // namespace Host
