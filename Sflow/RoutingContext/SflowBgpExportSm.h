#pragma once

#include "Model/Bgp.h"
#include "Sflow/Sampling/AllBgpRouteInfoStatus.h"
#include "Tolvo/EntityManager.h"
#include "Vek/Machine.h"

namespace Sflow::Agent {

struct SflowBgpExportSmInputs {
  /// The `Routing::Bgp::BgpExportVrfStatus` of each VRF, for IPv4 and for IPv6.
  Vek::Ptr<const Vek::Dir> bgpExportStatusDir;
  Vek::Ptr<const Vek::Dir> bgpExportStatus6Dir;
  Vek::Ptr<AllBgpRouteInfoStatus> allBgpRouteInfoStatus;
  Vek::Ptr<Tolvo::EntityManager> entityManager;

  bool operator==(const SflowBgpExportSmInputs&) const = default;
};

/// Keeps a VRF's route-information table of each family mounted, and in the container, while BGP
/// exports it. Every table goes when the machine does, except those that a successor holds.
class SflowBgpExportSm final : public Vek::Machine<SflowBgpExportSmInputs> {
  struct Ipv4;
  struct Ipv6;

  template <class Family>
  struct DirReactor : Vek::Reactor<const Vek::Dir, SflowBgpExportSm> {
    void onEntry(const Vek::Name& vrf) override;
    void onEntityPtr(const Vek::Name& vrf) override;
    void onRebound() override;
  };

  /// The table of one VRF and family. Made for an entry without an export status, it stays inert;
  /// once it has found one, it follows whatever status its entry holds.
  template <class Family>
  class ExportSm
      : public Vek::EntryReactor<const Vek::Dir::Entry, SflowBgpExportSm, &Vek::Entity::name> {
    struct VekBgpExportStatus : Vek::Reactor<const Routing::Bgp::BgpExportVrfStatus, ExportSm> {
      void onState() override { this->owner().handleBgpExportStatus(); }
      void onRebound() override { this->owner().handleBgpExportStatus(); }
    };

   public:
    const Vek::Name& name() const { return key(); }
    VEK_WATCHED(VekBgpExportStatus, bgpExportStatus)

    void handleInitialized() override;
    void handleEntity();
    void handleDelete() override { cleanup(); }
    /// Unmounts the table now, unless the successor holds it mounted too.
    void handOver(const ExportSm* successor);

   private:
    void handleBgpExportStatus();
    void cleanup();
    void bindStatus();
    void publish();
    void withdraw();
    std::string tablePath() const { return Family::tablePathPrefix + name(); }

    bool inert_ = false;
    bool mounted_ = false;
  };

  using VekBgpExportStatusDir = DirReactor<Ipv4>;
  using VekBgpExportStatus6Dir = DirReactor<Ipv6>;
  using VekBgpExportStatusSm = ExportSm<Ipv4>;
  using VekBgpExportStatus6Sm = ExportSm<Ipv6>;

 public:
  static Vek::Ptr<SflowBgpExportSm> SflowBgpExportSmIs(Inputs inputs);
  explicit SflowBgpExportSm(Inputs inputs);

  VEK_INPUT(VekBgpExportStatusDir, bgpExportStatusDir)
  VEK_INPUT(VekBgpExportStatus6Dir, bgpExportStatus6Dir)
  VEK_REACTORS(VekBgpExportStatusSm, bgpExportStatusSm)
  VEK_REACTORS(VekBgpExportStatus6Sm, bgpExportStatus6Sm)

  /// For a manager that another has replaced: the tables that the successor holds stay mounted
  /// when this one goes, the others are unmounted now, and from then on this one mounts and
  /// unmounts nothing. A path has one mount, whoever mounted it.
  void mountsHandedTo(const SflowBgpExportSm& successor);

 private:
  void handleInitialized();
  template <class Family>
  void handOver(const SflowBgpExportSm& successor);
};

}  // namespace Sflow::Agent
