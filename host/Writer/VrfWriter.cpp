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

VrfWriter::VrfWriter(const Models& models, VrfNamespaces& namespaces, L3::VrfName name,
                     Vrf::VrfId id)
    : models_(models),
      namespaces_(namespaces),
      name_(std::move(name)),
      id_(id),
      attributes_(Vek::make<Routing::Bgp::BgpAttrInfoStatus>(name_.stringValue())),
      routes_(makeIpv4Tables(), makeIpv6Tables(), attributes_) {
  const Vek::Name& key = name_.stringValue();
  models_.arpPlenkVrfIdMap->vrfIdIs(key, id_);
  models_.bgpAttrInfoStatusDir->entityRefIs(key, attributes_);
  if (!isDefault())
    models_.routingVrfInfoDir->entityRefIs(key, Vek::make<Routing::RoutingInfo>(key));
}

RouteWriter::Tables<Pexon::IpAddr> VrfWriter::makeIpv4Tables() const {
  const auto bgpRoutes = models_.table<BgpRouteInfoStatus>(path(bgpTables));
  if (isDefault()) return {models_.routeStatus, models_.forwardingStatus, bgpRoutes};
  return {models_.table<Plenk::Fib::RouteStatus>(path(routeTables)),
          models_.table<Plenk::Fib::ForwardingStatus>(path(forwardingTables)), bgpRoutes};
}

RouteWriter::Tables<Pexon::Ip6Addr> VrfWriter::makeIpv6Tables() const {
  const auto bgpRoutes = models_.table<BgpRouteInfoStatus>(path(bgp6Tables));
  if (isDefault()) return {models_.route6Status, models_.forwarding6Status, bgpRoutes};
  // Only the default VRF routes IPv6, so these have no place in the database.
  return {Vek::make<Plenk::Fib6::RouteStatus>(), Vek::make<Plenk::Fib6::ForwardingStatus>(),
          bgpRoutes};
}

void VrfWriter::write(const VrfChange& change) {
  change.neighbors.forEach([&](const Pexon::IpGenAddr& address, const Pexon::EthAddr* /*before*/,
                               const Pexon::EthAddr* mac) {
    if (!mac) return models_.arpPlenk->neighborDel({id_, address});
    models_.arpPlenk->neighborIs({id_, address}, *mac);
  });
  change.routes.forEach(std::bind_front(&RouteWriter::configure, &routes_));
  writeExport(change.bgp);
  if (!isDefault()) writeLocalStatus(change);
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

void VrfWriter::writeLocalStatus(const VrfSettings& settings) const {
  auto status = models_.allVrfStatusLocal->vrf(name_);
  if (!status) status = Vek::make<Ip::VrfStatusLocal>(name_);
  // No socket is to be opened in a namespace in which the VRF is never usable.
  if (!settings.active) status->stateIs(Ip::VrfState::inactive);
  namespaces_.follow(status, settings.netns);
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
    directory->entityRefIs(key, status);
  }
}

}  // namespace Host
