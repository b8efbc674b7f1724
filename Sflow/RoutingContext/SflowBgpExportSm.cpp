/*
 * Mounts and unmounts BGP route-information tables as the export state of each VRF changes, with
 * one set of templates for both address families. A directory reactor makes a machine for each
 * entry, and that machine binds the entry's export status. From then on state changes lead to
 * publish() or withdraw(), which alter the mount and the shared container together. When a new
 * manager takes over, the old one must hand over its mounts while it still has its entity manager.
 */
#include "Sflow/RoutingContext/SflowBgpExportSm.h"

#include <functional>

#include "Sflow/Trace.h"
#include "Tolvo/TableMount.h"

namespace Sflow::Agent {

// What sets one family apart: the path prefix, the trace texts, the set of machines and the
// container's setter and remover. The templates below take everything else as common, including
// the table type that they mount.
struct SflowBgpExportSm::Ipv4 {
  static constexpr auto tablePathPrefix = "routing/bgp/bgpRouteInfoStatus/";
  static constexpr auto handleInitializedTrace =
      "void Sflow::Agent::SflowBgpExportSm::VekBgpExportStatusSm::handleInitialized()";
  static constexpr auto handleBgpExportStatusTrace =
      "void Sflow::Agent::SflowBgpExportSm::VekBgpExportStatusSm::handleBgpExportStatus()";
  static constexpr auto cleanupTrace =
      "void Sflow::Agent::SflowBgpExportSm::VekBgpExportStatusSm::cleanup()";

  // The parameter is deduced, so it also accepts the const successor in handOver(), and then
  // yields a const set of machines.
  static auto& machines(auto& manager) { return manager.bgpExportStatusSm_; }
  // Pointers to member functions, which publish() and withdraw() call on the container through
  // std::invoke.
  static constexpr auto tableIs = &AllBgpRouteInfoStatus::bgpRouteInfoStatusIs;
  static constexpr auto tableDel = &AllBgpRouteInfoStatus::bgpRouteInfoStatusDel;
};

struct SflowBgpExportSm::Ipv6 {
  static constexpr auto tablePathPrefix = "routing6/bgp/bgpRouteInfoStatus/";
  static constexpr auto handleInitializedTrace =
      "void Sflow::Agent::SflowBgpExportSm::VekBgpExportStatus6Sm::handleInitialized()";
  static constexpr auto handleBgpExportStatusTrace =
      "void Sflow::Agent::SflowBgpExportSm::VekBgpExportStatus6Sm::handleBgpExportStatus()";
  static constexpr auto cleanupTrace =
      "void Sflow::Agent::SflowBgpExportSm::VekBgpExportStatus6Sm::cleanup()";

  static auto& machines(auto& manager) { return manager.bgpExportStatus6Sm_; }
  static constexpr auto tableIs = &AllBgpRouteInfoStatus::bgpRoute6InfoStatusIs;
  static constexpr auto tableDel = &AllBgpRouteInfoStatus::bgpRoute6InfoStatusDel;
};

Vek::Ptr<SflowBgpExportSm> SflowBgpExportSm::SflowBgpExportSmIs(Inputs inputs) {
  return Vek::make<SflowBgpExportSm>(std::move(inputs));
}

SflowBgpExportSm::SflowBgpExportSm(Inputs inputs) : Machine(std::move(inputs)) {
  // Either directory may be empty, and that family then has no machines. A directory bound later
  // is followed in onRebound().
  if (bgpExportStatusDir()) bgpExportStatusSm_.follow(bgpExportStatusDir()->entry());
  if (bgpExportStatus6Dir()) bgpExportStatus6Sm_.follow(bgpExportStatus6Dir()->entry());
  handleInitialized();
}

void SflowBgpExportSm::handleInitialized() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowBgpExportSm::handleInitialized()");
  initializedIs(true);
}

void SflowBgpExportSm::mountsHandedTo(const SflowBgpExportSm& successor) {
  handOver<Ipv4>(successor);
  handOver<Ipv6>(successor);
  // Must come last. The hand-overs above may call withdraw(), which needs the entity manager to
  // unmount. Once it is empty, publish() returns at once and withdraw() leaves the mounts alone.
  inputs_.entityManager = nullptr;
}

template <class Family>
void SflowBgpExportSm::handOver(const SflowBgpExportSm& successor) {
  const auto& ours = Family::machines(*this).reactors();
  const auto& theirs = Family::machines(successor).reactors();
  // If the successor has no machine for a VRF, the pointer passed is null, and the table counts as
  // not held by it.
  for (const Vek::Name& vrf : ours.keys()) ours[vrf]->handOver(theirs[vrf].get());
}

template <class Family>
void SflowBgpExportSm::DirReactor<Family>::onEntry(const Vek::Name& vrf) {
  Family::machines(owner()).follow(notifier()->entry(), vrf);
}

template <class Family>
void SflowBgpExportSm::DirReactor<Family>::onEntityPtr(const Vek::Name& vrf) {
  // Concerns only what an existing entry holds. Without a machine for the name there is nothing to
  // update.
  if (const auto machine = Family::machines(owner()).reactors()[vrf]) machine->handleEntity();
}

template <class Family>
void SflowBgpExportSm::DirReactor<Family>::onRebound() {
  Family::machines(owner()).follow(notifier()->entry());
}

template <class Family>
void SflowBgpExportSm::ExportSm<Family>::handleInitialized() {
  VEK_TRACE(Trace::agent, 8, Family::handleInitializedTrace);
  bindStatus();
  // Decided once, at the start. If an entry has no export status now, handleEntity() ignores any
  // that it gets later, for as long as this machine lives.
  inert_ = !bgpExportStatus();
  // BGP may have begun to export the VRF long before the agent started.
  if (bgpExportStatus()) handleBgpExportStatus();
}

/// A status that has left its entry no longer speaks for the table, and one that comes into it
/// speaks from then on. Another status in place of the bound one is the reactor's to handle.
template <class Family>
void SflowBgpExportSm::ExportSm<Family>::handleEntity() {
  if (inert_) return;
  // Read before bindStatus() replaces the binding, since the two tests below depend on the change
  // from bound to unbound or back.
  const bool wasBound = bgpExportStatus() != nullptr;
  bindStatus();
  if (wasBound && !bgpExportStatus()) withdraw();
  if (!wasBound && bgpExportStatus()) handleBgpExportStatus();
}

template <class Family>
void SflowBgpExportSm::ExportSm<Family>::bindStatus() {
  // An entity of another type binds nothing, just as an empty entry does.
  bgpExportStatusIs(Vek::dynamicCast<const Routing::Bgp::BgpExportVrfStatus>(notifier()->entity()));
}

template <class Family>
void SflowBgpExportSm::ExportSm<Family>::handleBgpExportStatus() {
  const Routing::Bgp::BgpExportState state = bgpExportStatus()->state();
  VEK_TRACE(Trace::agent, 8,
            Family::handleBgpExportStatusTrace << ", state = " << state << ", vrf = " << name());
  // Any state other than exported takes the table away, even if it was never published.
  if (state == Routing::Bgp::BgpExportState::exported) {
    publish();
  } else {
    withdraw();
  }
}

template <class Family>
void SflowBgpExportSm::ExportSm<Family>::cleanup() {
  VEK_TRACE(Trace::agent, 8, Family::cleanupTrace << ", vrf = " << name());
  withdraw();
}

template <class Family>
void SflowBgpExportSm::ExportSm<Family>::handOver(const ExportSm* successor) {
  // If this machine has the table mounted and the successor does not, it is unmounted here. If
  // both have it, the mount is left for the successor. If this one has not, nothing happens.
  if (mounted_ && !(successor && successor->mounted_)) withdraw();
}

template <class Family>
void SflowBgpExportSm::ExportSm<Family>::publish() {
  const Inputs& inputs = owner().inputs();
  if (!inputs.entityManager) return;
  VekPlenk::Mount mount(inputs.entityManager);
  mount.handleInitialized();
  // For a VRF "red" the IPv4 path is "routing/bgp/bgpRouteInfoStatus/red". The mount has to come
  // before getEntity() asks for the table at that path.
  mount.doMount(tablePath(), "Plenk::Routing::BgpRouteInfoStatus",
                Plenk::Routing::TableInfo::bgpRouteInfoStatus(VekPlenk::VekPlenkType::plain));
  mounted_ = true;
  std::invoke(Family::tableIs, *inputs.allBgpRouteInfoStatus, name(),
              mount.getEntity<const Plenk::Routing::BgpRouteInfoStatus>(tablePath()));
}

/// The container is no guide to what is mounted: a path stays so when its table has vanished.
template <class Family>
void SflowBgpExportSm::ExportSm<Family>::withdraw() {
  const Inputs& inputs = owner().inputs();
  if (inputs.entityManager) {
    VekPlenk::Mount mount(inputs.entityManager);
    mount.handleInitialized();
    mount.doUnmount(tablePath());
  }
  // Cleared, and the container's entry dropped, even when there is no entity manager and so
  // nothing was unmounted.
  mounted_ = false;
  std::invoke(Family::tableDel, *inputs.allBgpRouteInfoStatus, name());
}

// The member templates are defined in this file only, as are Ipv4 and Ipv6, so both families have
// to be instantiated here for the code to link.
template struct SflowBgpExportSm::DirReactor<SflowBgpExportSm::Ipv4>;
template struct SflowBgpExportSm::DirReactor<SflowBgpExportSm::Ipv6>;
template class SflowBgpExportSm::ExportSm<SflowBgpExportSm::Ipv4>;
template class SflowBgpExportSm::ExportSm<SflowBgpExportSm::Ipv6>;

}  // namespace Sflow::Agent
