#include "host/Writer/RouteWriter.h"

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

void RouteWriter::configure(const Pexon::IpGenPrefix& prefix, const Interned<Paths>* before,
                            const Interned<Paths>* after) {
  if (!locals_.contains(prefix)) replace(prefix, configuredRoute(before), configuredRoute(after));
}

void RouteWriter::countLocal(Use use, const Pexon::IpGenPrefix& prefix, const Local& local,
                             const Configured& configured) {
  std::multiset<Local>& locals = locals_[prefix];
  const auto winner = [&] {
    return locals.empty() ? configuredRoute(configured(prefix)) : locals.begin()->second;
  };
  const Route before = winner();
  if (use == Use::add) {
    locals.insert(local);
  } else {
    locals.erase(locals.find(local));
  }
  replace(prefix, before, winner());
  if (locals.empty()) locals_.erase(prefix);
}

void RouteWriter::replace(const Pexon::IpGenPrefix& prefix, const Route& before,
                          const Route& after) {
  if (prefix.address().isIpv4()) return replace(ipv4_, prefix.v4Prefix(), before, after);
  replace(ipv6_, prefix.v6Prefix(), before, after);
}

template <class Addr>
void RouteWriter::replace(const Tables<Addr>& tables, const Pexon::BasicPrefix<Addr>& prefix,
                          const Route& before, const Route& after) {
  count(Use::add, tables, after);
  if (after.type == RouteType::none) {
    tables.routes->routeDel(prefix);
  } else {
    tables.routes->routeIs(prefix, {fecId(*after.paths), after.type});
  }
  if (after.type == RouteType::bgp) {
    tables.bgpRoutes->entryIs(BgpAttrWriter::entry(prefix, after.paths));
  } else {
    tables.bgpRoutes->entryDel(prefix);
  }
  count(Use::drop, tables, before);
}

template <class Addr>
void RouteWriter::count(Use use, const Tables<Addr>& tables, const Route& route) {
  if (route.type == RouteType::none) return;
  if (route.type == RouteType::bgp) bgp_.count(use, route.paths);

  const Routing::FecId id = fecId(*route.paths);
  if (id == 0 || !fecs_.count(use, id)) return;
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
