/*
 * Puts one VRF's state into the switch's models and takes it out again. The constructor makes the
 * tables, attach() registers them, and write() applies a change as neighbours, routes, BGP export,
 * then local status. takeBack() goes through those steps backwards with before and after swapped.
 * withdraw() and restore() do this for a whole VRF, whose route tables routes_ keeps meanwhile.
 * The default VRF borrows the models' own route and forwarding tables, and write() leaves its
 * local status alone.
 */
#include "host/Writer/VrfWriter.h"

namespace Host {
namespace {

using Plenk::Routing::BgpRouteInfoStatus;

// A VRF's table lies at one of these, followed by its name.
constexpr const char* routeTables = "routing/vrf/status/";
constexpr const char* forwardingTables = "forwarding/vrf/status/";
constexpr const char* bgpTables = "routing/bgp/bgpRouteInfoStatus/";
constexpr const char* bgp6Tables = "routing6/bgp/bgpRouteInfoStatus/";

}  // namespace

// Members are initialised in the order of their declaration: the table makers read models_ and
// name_, and routes_ takes attributes_, so routes_ must stay declared after all three.
VrfWriter::VrfWriter(const Models& models, VrfNamespaces& namespaces, L3::VrfName name,
                     Vrf::VrfId id)
    : models_(models),
      namespaces_(namespaces),
      name_(std::move(name)),
      id_(id),
      attributes_(Vek::make<Routing::Bgp::BgpAttrInfoStatus>(name_.stringValue())),
      routes_(makeIpv4Tables(), makeIpv6Tables(), attributes_) {}

void VrfWriter::attach() const {
  const Vek::Name& key = name_.stringValue();
  Tolvo::EntityManager& database = *models_.entityManager;
  if (!isDefault()) {
    // The default VRF's two tables belong to the models already, so only another VRF's are
    // registered; for one named red this path is routing/vrf/status/red.
    database.tableIs(path(routeTables), routes_.ipv4Tables().routes);
    database.tableIs(path(forwardingTables), routes_.ipv4Tables().forwarding);
  }
  database.tableIs(path(bgpTables), routes_.ipv4Tables().bgpRoutes);
  database.tableIs(path(bgp6Tables), routes_.ipv6Tables().bgpRoutes);
  models_.arpPlenkVrfIdMap->vrfIdIs(key, id_);
  models_.bgpAttrInfoStatusDir->entityRefIs(key, attributes_);
  if (!isDefault())
    models_.routingVrfInfoDir->entityRefIs(key, Vek::make<Routing::RoutingInfo>(key));
}

RouteWriter::Tables<Pexon::IpAddr> VrfWriter::makeIpv4Tables() const {
  const auto bgpRoutes = Vek::make<BgpRouteInfoStatus>(path(bgpTables));
  if (isDefault()) return {models_.routeStatus, models_.forwardingStatus, bgpRoutes};
  return {Vek::make<Plenk::Fib::RouteStatus>(path(routeTables)),
          Vek::make<Plenk::Fib::ForwardingStatus>(path(forwardingTables)), bgpRoutes};
}

RouteWriter::Tables<Pexon::Ip6Addr> VrfWriter::makeIpv6Tables() const {
  const auto bgpRoutes = Vek::make<BgpRouteInfoStatus>(path(bgp6Tables));
  if (isDefault()) return {models_.route6Status, models_.forwarding6Status, bgpRoutes};
  // Only the default VRF routes IPv6, so these have no place in the database.
  return {Vek::make<Plenk::Fib6::RouteStatus>(), Vek::make<Plenk::Fib6::ForwardingStatus>(),
          bgpRoutes};
}

void VrfWriter::write(const VrfChange& change) {
  // Reset before anything can throw: if a neighbour fails, takeBack() finds 0 and touches no
  // route.
  routesWritten_ = 0;
  writeNeighbors(change.neighbors, false);
  change.routes.forEach([&](const Pexon::IpGenPrefix& prefix, const Interned<Paths>* before,
                            const Interned<Paths>* after) {
    routes_.configure(prefix, before, after);
    // Counted only after configure() returns, so a route that threw is not among those taken back.
    ++routesWritten_;
  });
  writeExport(change.bgp);
  if (!isDefault()) writeLocalStatus(change);
}

void VrfWriter::takeBack(const VrfChange& change) {
  // Without earlier settings there is nothing to put back, and export and local status are left as
  // they are.
  if (change.before) {
    if (!isDefault()) writeLocalStatus(*change.before);
    writeExport(change.before->bgp);
  }
  // If the fourth of five routes threw, this is 3: the first three are swapped back and the other
  // two skipped. That relies on forEach() visiting the routes in the same order as in write().
  size_t left = routesWritten_;
  change.routes.forEach([&](const Pexon::IpGenPrefix& prefix, const Interned<Paths>* before,
                            const Interned<Paths>* after) {
    if (left == 0) return;
    --left;
    routes_.configure(prefix, after, before);
  });
  writeNeighbors(change.neighbors, true);
}

void VrfWriter::writeNeighbors(const Edit<Neighbors>& edit, bool back) const {
  edit.forEach([&](const Pexon::IpGenAddr& address, const Pexon::EthAddr* before,
                   const Pexon::EthAddr* after) {
    // Null means no neighbour on that side: an address that the change added has no before, so
    // write() sets it and takeBack() deletes it.
    const Pexon::EthAddr* mac = back ? before : after;
    if (!mac) return models_.arpPlenk->neighborDel({id_, address});
    models_.arpPlenk->neighborIs({id_, address}, *mac);
  });
}

void VrfWriter::withdraw(const VrfState& state) {
  const Vek::Name& key = name_.stringValue();
  namespaces_.forget(name_);
  models_.allVrfStatusLocal->vrfDel(name_);
  writeExport(std::nullopt);
  models_.routingVrfInfoDir->entryDel(key);
  models_.bgpAttrInfoStatusDir->entryDel(key);
  for (const char* directory : {routeTables, forwardingTables, bgpTables, bgp6Tables}) {
    models_.entityManager->tableIs(path(directory), nullptr);
  }
  for (const auto& [address, mac] : state.neighbors) models_.arpPlenk->neighborDel({id_, address});
  models_.arpPlenkVrfIdMap->vrfIdDel(key);
}

void VrfWriter::restore(const VrfState& state) {
  attach();
  for (const auto& [address, mac] : state.neighbors)
    models_.arpPlenk->neighborIs({id_, address}, mac);
  writeExport(state.bgp);
  writeLocalStatus(state);
}

void VrfWriter::writeLocalStatus(const VrfSettings& settings) const {
  auto status = models_.allVrfStatusLocal->vrf(name_);
  if (!status) status = Vek::make<Ip::VrfStatusLocal>(name_);
  // No socket is to be opened in a namespace in which the VRF is never usable.
  if (!settings.active) status->stateIs(Ip::VrfState::inactive);
  namespaces_.follow(status, settings.netns);
  // Set only after follow() has been given the namespace, the reverse of the inactive case.
  if (settings.active) status->stateIs(Ip::VrfState::active);
  models_.allVrfStatusLocal->vrfIs(name_, status);
}

void VrfWriter::writeExport(const std::optional<BgpState>& bgp) const {
  using namespace Routing::Bgp;
  const Vek::Name& key = name_.stringValue();
  attributes_->ourAsIs(bgp ? bgp->as : 0);
  for (const auto& directory : {models_.bgpExportStatusDir, models_.bgpExportStatus6Dir}) {
    if (!bgp) {
      directory->entryDel(key);
      continue;
    }
    auto status = Vek::dynamicCast<BgpExportVrfStatus>(directory->entityRef(key));
    if (!status) status = Vek::make<BgpExportVrfStatus>(key);
    status->stateIs(bgp->exported ? BgpExportState::exported : BgpExportState::notExported);
    // A new status has its state before it enters the directory, so nobody finds it there half
    // filled.
    directory->entityRefIs(key, status);
  }
}

}  // namespace Host
