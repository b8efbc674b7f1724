/*
 * Turns a list of state paths into the inputs of a running agent, in two phases. doInit asks for
 * the state paths and returns; once they are there, doMountsComplete looks each wired one up
 * again, mounts the tables, and fills the inputs through small typed setters. It then creates the
 * root, settles the run mode and builds the creator, in that order. The same path list serves both
 * phases, so a path that is requested is also the one that is looked up.
 */
#include "Sflow/Agent/CAgent.h"

#include <array>
#include <cstdio>
#include <vector>

#include "Tolvo/TableMount.h"

namespace Sflow::CAgent {
namespace {

using Inputs = Sflow::Agent::AgentCreator::Inputs;
using VekPlenk::VekPlenkType;

/// Hands what was found at a path to the creator. A missing entity, or one of another type, gives
/// an empty handle.
using Wiring = void (*)(Inputs&, const Vek::Ptr<Vek::Entity>&);

// The parameter is a pointer to a member of Inputs, and the target type is read off that member.
// For into<&Inputs::config> the handle is a Ptr<const Config>, so Type becomes const Config and
// the row needs no second mention of the type.
template <auto input>
void into(Inputs& inputs, const Vek::Ptr<Vek::Entity>& entity) {
  using Type = std::remove_reference_t<decltype(*(inputs.*input))>;
  // An unfitting entity is not reported here; it shows later, when a handler finds its input empty
  // and does nothing.
  inputs.*input = Vek::dynamicCast<Type>(entity);
}

// One row for a path that is requested in doInit and read in doMountsComplete.
struct StateMount {
  // Path, type name and access mode. The type name should agree with the member that the wiring
  // fills, or the cast yields an empty handle.
  Tolvo::Mount mount;
  /// None for a path that is only mounted.
  Wiring wiring = nullptr;
};

// One row for a table, which is mounted and read in a single step of doMountsComplete.
struct TableMount {
  // A string that owns its text, because one of the paths is put together at run time.
  std::string path;
  // Not owned; the rows point to string literals, which last as long as the program.
  const char* typeName;
  VekPlenkType kind;
  Wiring wiring;
};

// Built afresh on each call, so it must not depend on anything that can change between doInit and
// doMountsComplete. To give the agent another input, add a member to Inputs and a row here. Five
// rows carry no wiring: the two phy slice directories, the two counter directories and the lag
// configuration are mounted, but their handles do not go into Inputs.
std::vector<StateMount> stateMounts() {
  // Both paths that are local to a cell are built for this same one.
  constexpr U32 cell = 0;
  return {
      {{"sflow/status", "Sflow::Status", "w"}, into<&Inputs::status>},
      {{"bridging/topology/config", "Bridging::Topology::Config", "r"}, into<&Inputs::topoConfig>},
      {{"sflow/hwstatus", "Sflow::HwStatus", "r"}, into<&Inputs::hwStatus>},
      {{"bridging/config", "Bridging::Config", "r"}, into<&Inputs::bridgingConfig>},
      {{"interface/config/eth/lag", "Interface::EthLagIntfConfigDir", "r"},
       into<&Inputs::ethLagIntfConfigDir>},
      {{"interface/status/eth/lag", "Interface::EthLagIntfStatusDir", "r"},
       into<&Inputs::ethLagIntfStatusDir>},
      {{"interface/config/eth/intf", "Interface::EthIntfConfigDir", "r"},
       into<&Inputs::ethIntfConfigDir>},
      {{"interface/status/all", "Interface::AllIntfStatusDir", "r"},
       into<&Inputs::allIntfStatusDir>},
      {{Cell::path("interface/status/local", cell), "Interface::AllIntfStatusLocalDir", "r"},
       into<&Inputs::allIntfStatusLocalDir>},
      {{"routing/routingInfo/status", "Routing::RoutingInfo", "r"}, into<&Inputs::routingInfo>},
      {{"routing/vrf/routingInfo/status", "Vek::Dir", "ri"}, into<&Inputs::routingVrfInfoDir>},
      {{"routing/hardware/status", "Routing::Hardware::Status", "r"},
       into<&Inputs::routingHwStatus>},
      {{"routing6/routingInfo/status", "Routing6::RoutingInfo", "r"}, into<&Inputs::routing6Info>},
      {{"interface/config/eth/phy/slice", "Vek::Dir", "ri"}},
      {{"interface/config/eth/phy/all", "Interface::AllEthPhyIntfConfigDir", "r"},
       into<&Inputs::ethPhyIntfConfigDir>},
      {{"interface/status/eth/intf", "Interface::EthIntfStatusDir", "r"},
       into<&Inputs::ethIntfStatusDir>},
      {{"sflow/config", "Sflow::Config", "r"}, into<&Inputs::config>},
      {{"sflow/counterConfig", "Sflow::CounterConfig", "r"}, into<&Inputs::counterConfig>},
      {{"ip/status", "Ip::Status", "r"}, into<&Inputs::ipStatus>},
      {{"ip6/status", "Ip6::Status", "r"}, into<&Inputs::ip6Status>},
      {{"routing/tunneldecap/config", "Tunnel::Decap::Config", "w"}, into<&Inputs::tunnelConfig>},
      {{"sflow/hwconfig", "Sflow::HwConfig", "w"}, into<&Inputs::hwConfig>},
      {{"interface/status/eth/phy/slice", "Vek::Dir", "ri"}},
      {{"interface/status/eth/phy/all", "Interface::AllEthPhyIntfStatusDir", "r"},
       into<&Inputs::ethPhyIntfStatusDir>},
      {{Cell::path("ip/vrf/status/local", cell), "Ip::AllVrfStatusLocal", "r"},
       into<&Inputs::allVrfStatusLocal>},
      {{"interface/counter/eth/lag", "Interface::AllIntfCounterDir", "r"}},
      {{"interface/counter/eth/phy", "Interface::AllEthIntfCounterPtrDir", "r"}},
      {{"routing/bgp/export/vrfBgpAttrInfoStatus", "Vek::Dir", "ri"},
       into<&Inputs::bgpAttrInfoStatusDir>},
      {{"routing/bgp/export/vrfStatus/ipv4", "Vek::Dir", "ri"}, into<&Inputs::bgpExportStatusDir>},
      {{"routing/bgp/export/vrfStatus/ipv6", "Vek::Dir", "ri"}, into<&Inputs::bgpExportStatus6Dir>},
      {{"routing/fhrp/vrMacStatus", "Routing::Fhrp::VirtualRouterMacStatus", "r"},
       into<&Inputs::vrMacStatus>},
      {{"lag/lacp/status", "Lacp::LacpStatus", "r"}, into<&Inputs::lacpStatus>},
      {{"lag/lacp/counters", "Lacp::LacpCounters", "r"}, into<&Inputs::lacpCounters>},
      {{"lag/config", "Lag::Config", "r"}},
  };
}

// Inserts the default namespace into a fixed pattern: a namespace called "blue" would give
// "kni/ns/blue/status".
std::string kernelNetInfoPath() {
  const Pexon::NamespaceName netns = Pexon::DEFAULT_NS;
  // The fixed text takes 14 characters and the terminator one more, so a name fits whole if it is
  // at least 15 bytes shorter than this buffer.
  std::array<char, 2 * Pexon::NamespaceName::maxBytes> path{};
  // A longer result would be cut at the end of the buffer and still be terminated, which would
  // yield a different path and not an overrun.
  std::snprintf(path.data(), path.size(), "kni/ns/%s/status", netns.stringValue().c_str());
  // The return type copies the text up to the first zero, before the array goes out of scope.
  return path.data();
}

// The kind in each row is passed to doMount as the table's only option.
std::vector<TableMount> tableMounts() {
  return {
      {"bridging/status", "Plenk::Bridging::Status", VekPlenkType::plain,
       into<&Inputs::plenkBridgingStatus>},
      {"routing/status", "Plenk::Fib::RouteStatus", VekPlenkType::indexed,
       into<&Inputs::routeStatus>},
      {"forwarding/status", "Plenk::Fib::ForwardingStatus", VekPlenkType::plain,
       into<&Inputs::forwardingStatus>},
      {"routing6/status", "Plenk::Fib6::RouteStatus", VekPlenkType::indexed,
       into<&Inputs::route6Status>},
      {"forwarding6/status", "Plenk::Fib6::ForwardingStatus", VekPlenkType::plain,
       into<&Inputs::forwarding6Status>},
      {"arp/status", "Arp::Table::Status", VekPlenkType::plain, into<&Inputs::arpPlenk>},
      {"vrf/vrfIdMapStatus", "Vrf::VrfIdMap::Status", VekPlenkType::indexed,
       into<&Inputs::arpPlenkVrfIdMap>},
      {kernelNetInfoPath(), "KernelNetInfo::Status", VekPlenkType::kernel,
       into<&Inputs::kniStatus>},
  };
}

}  // namespace

// Takes down the root first, while the run mode that its machines read is still in place. The
// redundancy machine may come last, since it keeps the container alive through a handle of its
// own.
Agent::~Agent() {
  rootDel();
  runModeContainerDel();
  redundancyStatusSmDel();
}

// Only requests the mounts. Nothing of the agent is built here, because the entities are not
// looked up until doMountsComplete.
void Agent::doInit() {
  Vek::ActivityFacility::activityManagerConfig()->useEpollIs(true);
  const auto group = entityManager()->getMountGroup(*this);
  // Rows without wiring are requested like the others.
  for (const StateMount& state : stateMounts()) group->doMount(state.mount);
  group->doClose(false, "", 0.0);
}

// The steps build on each other: handles first, then the root, then the run mode, and the creator
// last.
void Agent::doMountsComplete(const Tolvo::MountStatus& status,
                             const Vek::Ptr<Tolvo::EntityManager>& entityManager) {
  // Everything below presumes that the state paths have been mounted.
  VEK_ASSERT(status == Tolvo::mountSuccess());
  // The members not named here start as empty handles and stay so unless a row fills them.
  Inputs inputs{.entityManager = entityManager};
  for (const StateMount& state : stateMounts()) {
    if (state.wiring) state.wiring(inputs, entityManager->getEntity(state.mount.path));
  }
  VekPlenk::Mount tables(entityManager);
  tables.handleInitialized();
  for (const TableMount& table : tableMounts()) {
    tables.doMount(table.path, table.typeName, {table.kind});
    table.wiring(inputs, tables.getEntity(table.path));
  }

  // Still without a creator; agentIs below needs the root to exist.
  rootIs("SflowRoot");
  // The run mode is decided before any machine exists, so that they all start in the right one.
  inputs.runModeContainer = runModeContainerIs();
  // Derives the mode once in its constructor, so if there is a redundancy status, the container is
  // up to date when the next line runs.
  redundancyStatusSmIs(RedundancyStatusSm::Inputs{redundancyStatus(), runModeContainer()});
  // Builds the shared objects and the manager within this call. If a creator with other inputs
  // were already there, it would be replaced with a hand-over.
  root()->agentIs(inputs);
}

// The new agent is bare until doInit and doMountsComplete have run.
Vek::Ptr<Agent> agentFactory(const Vek::Name& name) { return Vek::make<Agent>(name); }

}  // namespace Sflow::CAgent
