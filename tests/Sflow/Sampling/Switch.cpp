/*
 * Builds the simulated switch that the tests sample frames on. The constructor puts all tables
 * into inputs and then fills them with ports, subnets and export settings; since tables are shared
 * by pointer, a test can go on changing them later. A frame travels from source through the
 * sampler machine and the agent to the collector's socket, where offer picks up the samples.
 * sampleOn must have made a machine for a port before offer is called.
 */
#include "tests/Sflow/Sampling/Switch.h"

namespace Sflow {

using Bridging::SwitchportMode;
using Routing::RouteType;

namespace {

constexpr Vrf::VrfId defaultVrfId = 1;

// The two families need different via types, hence the template. No paths give no vias, which is
// how receive and dropping routes are stored.
template <class Addr>
std::vector<Routing::Via<Addr>> viasOf(const Switch::Paths& paths) {
  std::vector<Routing::Via<Addr>> vias;
  for (const auto& [hop, intf] : paths) vias.push_back({Addr(hop), Pexon::IntfId(intf)});
  return vias;
}

}  // namespace

Switch::Switch() {
  // The agent, the receiver and the port name are still absent here. startExport adds the first
  // two and sampleOn the last, so sampleOn has to come at the end. addPorts in turn needs
  // smCommonData.
  inputs = {.ethIntfStatusDir = ports,
            .sflowHwStatus = hwStatus,
            .sflowConfig = config,
            .bridgingSim = Bridging::BridgingSimulator::BridgingSimulatorIs("", bridging, macTable,
                                                                            ports, topology),
            .allRoutingSim = Vek::make<AllRoutingSimulator>(),
            .allTunnelSim = Vek::make<AllTunnelSimulator>(),
            .allBgpRouteInfoStatus = Vek::make<AllBgpRouteInfoStatus>(),
            .bgpAttrInfoStatusDir = bgpAttributesDir,
            .bgpExportStatusDir = bgpExportDir,
            .bgpExportStatus6Dir = bgpExport6Dir,
            .ds = Vek::make<Api::DataSource>(),
            .pam = Vek::make<Pexon::EthDevPam>("", source, Pexon::EthDevPam::Settings()),
            .sflowStatus = status,
            .smCommonData = SmCommonData::SmCommonDataIs(),
            .routing6Sim = Routing6::Routing6Simulator::Routing6SimulatorIs(
                "default", nullptr, routes6, fecs6, arp, vrfIds),
            .ipStatus = ip,
            .ip6Status = ip6,
            .runModeContainer = runMode,
            .vrMacStatus = virtualMacs,
            .appDmaRxPackets = Vek::make<AppDma::RxPackets>()};
  inputs.allRoutingSim->routingSimIs("default", nullptr, routes, fecs, arp, vrfIds);
  inputs.allTunnelSim->tunnelSimIs(tunnels);

  addPorts();
  vrfIds->vrfIdIs("default", defaultVrfId);
  addSubnet(IntfId("Vlan10"), "10", {2});
  addSubnet(IntfId("Vlan20"), "20", {3, 5});
  addSubnet(ethernet(4), "4", {4});
  startExport();
  sampleOn(ethernet(1));
}

void Switch::addPorts() {
  Bridging::SwitchIntfConfig trunk{SwitchportMode::trunk};
  trunk.trunkVlans.set(10).set(20).set(40);
  const IntfId lag("Port-Channel1");
  addPort(ethernet(1), 1, {.nativeVlan = 10});
  addPort(ethernet(2), 2, {.nativeVlan = 10});
  addPort(ethernet(3), 3, trunk);
  addPort(ethernet(4), 4, {SwitchportMode::routed});
  addPort(ethernet(5), 5, {.nativeVlan = 20});
  addPort(ethernet(6), 6, {SwitchportMode::dot1qTunnel, 40});
  addPort(lag, 100, {.nativeVlan = 20});
  // This has to follow addPort, which sets every port to bridged. As a LAG member Ethernet5 takes
  // no part in flooding; otherwise a broadcast in VLAN 20 from Ethernet3 would count two ports
  // instead of giving 100.
  ports->intfStatus(ethernet(5))->forwardingModelIs(Interface::ForwardingModel::dataLink);

  bridging->routerMacIs(routerMac);
  // Host 5 is left out on purpose of this table although it gets a neighbour entry, so that tests
  // can route a packet to it and see it flooded.
  macTable->hostIs({10, hostMac(2)}, ethernet(2));
  macTable->hostIs({20, hostMac(3)}, lag);
}

void Switch::addPort(IntfId port, U32 ifIndex, const Bridging::SwitchIntfConfig& switchport) {
  const auto portStatus = Vek::make<Interface::EthIntfStatus>(port);
  portStatus->ifIndexIs(ifIndex);
  portStatus->linkStatusIs(Interface::LinkStatus::up);
  portStatus->forwardingModelIs(Interface::ForwardingModel::bridged);
  ports->intfStatusIs(port, portStatus);
  bridging->switchIntfConfigIs(port, switchport);
  // The cache leads from the ifIndex back to the port, so both places must get the same number.
  inputs.smCommonData->intfIdCacheIs(ifIndex, port);
}

void Switch::addSubnet(IntfId intf, const std::string& number, const std::vector<U8>& hosts) {
  // Paths holds bare character pointers, so this string has to live until the routeIs calls are
  // done.
  const std::string name = intf.stringValue();
  const std::string net = "10.0." + number + ".";
  const std::string net6 = "2001:db8:" + number + "::";
  l3IntfIs(intf, L3::defaultVrf);
  routeIs(net + "0/24", RouteType::connected, {{"0.0.0.0", name.c_str()}});
  routeIs(net6 + "/64", RouteType::connected, {{"::", name.c_str()}});
  routeIs(net + "1/32", RouteType::receive, {});
  routeIs(net6 + "1/128", RouteType::receive, {});
  for (const U8 host : hosts) {
    for (const std::string& start : {net, net6}) {
      arp->neighborIs({defaultVrfId, Pexon::IpGenAddr(start + std::to_string(host))},
                      hostMac(host));
    }
  }
}

// Called again for an interface, as the tests do with "red", this moves it to another VRF for both
// families. Its routes and neighbours stay where they were entered.
void Switch::l3IntfIs(IntfId intf, const L3::VrfName& vrf) {
  const auto l3 = Vek::make<L3::Intf::Status>();
  l3->vrfIs(vrf);
  ip->ipIntfStatusIs(intf, Vek::make<Ip::IpIntfStatus>(intf, l3));
  ip6->intfIs(intf, Vek::make<Ip6::IntfStatus>(intf, l3));
}

void Switch::routeIs(std::string_view prefix, RouteType type, const Paths& paths) {
  // Both families draw from one counter, so no two routes share an id. The constructor's three
  // subnets add four routes each and use up 1 to 12; a test's first route gets 13.
  const Routing::Route route{++lastFecId, type};
  // Whatever does not parse as an IPv4 prefix is taken for IPv6. The forwarding entry is stored
  // before the route that refers to it.
  if (const auto v4 = Pexon::Prefix::parse(prefix)) {
    fecs->fecIs(route.fecId, viasOf<Pexon::IpAddr>(paths));
    routes->routeIs(*v4, route);
  } else {
    fecs6->fecIs(route.fecId, viasOf<Pexon::Ip6Addr>(paths));
    routes6->routeIs(Pexon::Ip6Prefix(prefix), route);
  }
}

void Switch::startExport() {
  hwStatus->sampleRateIs(rate);
  runMode->runModeIs(sflowActive);
  status->outputInterfaceIs(true);
  status->switchExtensionIs(true);
  status->routerExtensionIs(true);

  config->sflowVrfConfigIs(L3::defaultVrf, Vek::make<SflowVrfConfig>(L3::defaultVrf));
  const auto vrf = status->sflowVrfStatusIs(L3::defaultVrf);
  vrf->srcIpAddrIs(Pexon::IpAddr("127.0.0.1"));
  vrf->collectorIpAndPortIs("collector", collector.ipAndPort());
  vrf->sendSflowDatagramsIs(true);
  // The agent is built from config and status, so they are filled first, and the receiver is built
  // from the agent.
  inputs.agent = Api::agentFactory("agent", config, status, Vek::make<Ip::AllVrfStatusLocal>());
  inputs.receiver = Api::receiverFactory("receiver", inputs.agent);
}

void Switch::sampleOn(IntfId port) {
  // The old machine is shut down before its successor starts, as both would read from the same
  // source. On the constructor's call there is none yet.
  if (machine) machine->doPrepareToDie();
  inputs.intfName = port;
  machine = SamplerSm::SamplerSmIs(inputs);
}

std::vector<Testing::FlowSample> Switch::offer(const std::vector<Pexon::FrameView>& batch) {
  // The order counts: frames go in, the agent gets its tick, and only then is the collector read.
  source->offer(batch);
  inputs.agent->doTick();
  return collector.takeFlowSamples();
}

Testing::FlowSample Switch::sampleOf(U32 port, const Bytes& frame) {
  sampleOn(ethernet(port));
  // at() throws if the frame gave no sample, so a test fails there instead of reading past the
  // end.
  return offer({frame}).at(0);
}

}  // namespace Sflow
