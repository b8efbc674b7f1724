/*
 * Runs a state machine that publishes a VRF's BGP route tables in a container while BGP reports
 * them as exported, and checks after each step which tables are there. The tests drive it through
 * two directories of export statuses, one per address family, whose entries and states change
 * before or after start(). The tables lie in an entity manager under their paths, and published()
 * compares its mounts with the container, so a mount left behind fails a test as surely as a wrong
 * table.
 */
#include <gmock/gmock.h>

#include "Sflow/RoutingContext/SflowBgpExportSm.h"

namespace Sflow::Agent {
namespace {

using Routing::Bgp::BgpExportState;
using Routing::Bgp::BgpExportVrfStatus;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string red4 = "routing/bgp/bgpRouteInfoStatus/red";
const std::string red6 = "routing6/bgp/bgpRouteInfoStatus/red";

/// The VRF "red" has a table of each family, named after its path.
struct BgpExport : testing::Test {
  BgpExport() {
    for (const auto& path : {red4, red6}) {
      entityManager->tableIs(path, Vek::make<Plenk::Routing::BgpRouteInfoStatus>(path));
    }
  }

  void start() {
    machine = SflowBgpExportSm::SflowBgpExportSmIs({.bgpExportStatusDir = ipv4,
                                                    .bgpExportStatus6Dir = ipv6,
                                                    .allBgpRouteInfoStatus = container,
                                                    .entityManager = entityManager});
  }

  static Vek::Ptr<BgpExportVrfStatus> exportRed(const Vek::Ptr<Vek::Dir>& family) {
    auto status = Vek::make<BgpExportVrfStatus>("red");
    // The state is set before the status enters the directory, so the machine meets a status that
    // is already exported and gets no later change of state to go by.
    status->stateIs(BgpExportState::exported);
    family->entityRefIs("red", status);
    return status;
  }

  /// The tables in the container, IPv4 first. Just these must be mounted.
  std::vector<std::string> published() const {
    std::vector<std::string> paths;
    if (const auto& table = container->bgpRouteInfoStatus("red")) paths.push_back(table->name());
    if (const auto& table = container->bgpRoute6InfoStatus("red")) paths.push_back(table->name());
    EXPECT_THAT(entityManager->mountedTables(), testing::UnorderedElementsAreArray(paths));
    return paths;
  }

  Vek::Ptr<Tolvo::EntityManager> entityManager = Vek::make<Tolvo::EntityManager>();
  Vek::Ptr<Vek::Dir> ipv4 = Vek::make<Vek::Dir>();
  Vek::Ptr<Vek::Dir> ipv6 = Vek::make<Vek::Dir>();
  Vek::Ptr<AllBgpRouteInfoStatus> container = Vek::make<AllBgpRouteInfoStatus>();
  Vek::Ptr<SflowBgpExportSm> machine;
};

TEST_F(BgpExport, EachFamilysTableIsThereFromTheStartAndFollowsItsOwnState) {
  const auto status4 = exportRed(ipv4);
  start();
  EXPECT_THAT(published(), ElementsAre(red4));
  const auto status6 = exportRed(ipv6);
  EXPECT_THAT(published(), ElementsAre(red4, red6));

  status4->stateIs(BgpExportState::notExported);
  EXPECT_THAT(published(), ElementsAre(red6));
  status4->stateIs(BgpExportState::exported);
  // The raw value 2 must end the export just as notExported did for IPv4.
  status6->stateIs(BgpExportState{2});
  EXPECT_THAT(published(), ElementsAre(red4));

  status6->stateIs(BgpExportState::exported);
  // Both tables are published at this point, so letting go of the machine must take away two
  // tables and two mounts.
  machine = nullptr;
  EXPECT_THAT(published(), IsEmpty());
}

TEST_F(BgpExport, ATableGoesForGoodHoweverItsExportEnds) {
  // The last ending must stay last: it moves the machine to another directory, after which entries
  // put into ipv6 no longer reach it.
  const std::function<void()> endings[] = {
      [&] { ipv6->entryDel("red"); },
      [&] { ipv6->entityRefIs("red", nullptr); },
      [&] { ipv6->entityRefIs("red", Vek::make<BgpExportVrfStatus>("red")); },
      [&] { machine->bgpExportStatus6DirIs(Vek::make<Vek::Dir>()); },
  };
  ipv4 = nullptr;
  start();
  for (const auto& end : endings) {
    SCOPED_TRACE(&end - endings);
    ipv6->entryDel("red");
    const auto status = exportRed(ipv6);
    EXPECT_THAT(published(), ElementsAre(red6));
    end();
    EXPECT_THAT(published(), IsEmpty());
    // The test still holds the old status; a machine still listening to it would publish the table
    // again here.
    status->stateIs(BgpExportState::notExported);
    status->stateIs(BgpExportState::exported);
    EXPECT_THAT(published(), IsEmpty());
  }
}

TEST_F(BgpExport, AStatusThatComesBackIntoItsEntryIsFollowedLikeANewOne) {
  const Vek::Ptr<Vek::Entity> nonStatuses[] = {nullptr, Vek::make<Vek::Entity>("red")};
  ipv4 = nullptr;
  start();
  const auto status = exportRed(ipv6);
  for (const auto& nonStatus : nonStatuses) {
    SCOPED_TRACE(&nonStatus - nonStatuses);
    ipv6->entityRefIs("red", nonStatus);
    EXPECT_THAT(published(), IsEmpty());
    // The status stayed exported while it was out, so no change of state announces it; the machine
    // must read the state on its return.
    ipv6->entityRefIs("red", status);
    EXPECT_THAT(published(), ElementsAre(red6));

    ipv6->entityRefIs("red", nonStatus);
    const auto newcomer = Vek::make<BgpExportVrfStatus>("red");
    ipv6->entityRefIs("red", newcomer);
    EXPECT_THAT(published(), IsEmpty());
    newcomer->stateIs(BgpExportState::exported);
    EXPECT_THAT(published(), ElementsAre(red6));
  }
}

TEST_F(BgpExport, APathWhoseTableHasVanishedIsStillUnmounted) {
  exportRed(ipv4);
  start();
  entityManager->tableIs(red4, nullptr);
  exportRed(ipv4);
  // Asked directly, because published() would also demand that nothing is mounted, and that is due
  // only once the entry goes.
  EXPECT_FALSE(container->bgpRouteInfoStatus("red"));
  ipv4->entryDel("red");
  EXPECT_THAT(published(), IsEmpty());
}

TEST_F(BgpExport, AnEntryThatCameWithoutAStatusStaysInert) {
  ipv4->entityRefIs("red", nullptr);
  ipv6->entityRefIs("red", Vek::make<Vek::Entity>("red"));
  start();
  // Filling the entry later publishes nothing, whereas an entry that began with a status can lose
  // it and get one back.
  exportRed(ipv4);
  EXPECT_THAT(published(), IsEmpty());
}

}  // namespace
}  // namespace Sflow::Agent
