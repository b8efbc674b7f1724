/*
 * Builds the small sFlow export setup that tests derive from: configuration, status, one loopback
 * collector per address family, and a port with its counters. A test adjusts these inputs, then
 * calls start(), which makes the agent and a receiver on top of it. Samplers and pollers come
 * after that, since both are handed the agent and the receiver. Samples then travel from a sampler
 * or poller through the receiver to the collectors, where a test reads them back.
 */
#pragma once

#include <gmock/gmock.h>

#include "Sflow/Api/EthIntfDataSource.h"
#include "Sflow/Api/Poller.h"
#include "Sflow/Api/Sampler.h"
#include "tests/Support/Collector.h"
#include "tests/Support/SimulatedSystem.h"
#include "tests/Support/TraceCapture.h"

namespace Sflow::Api {

using Call = Testing::SimulatedSystem::Call;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

/// An export layer whose default VRF is to send to one collector of each family, and a port,
/// Ethernet1 with ifIndex 7. Nothing exists until start().
struct ExportTest : testing::Test {
  ExportTest() {
    vrf->collectorIpAndPortIs("four", collector4.ipAndPort());
    vrf->collectorIp6AndPortIs("six", collector6.ip6AndPort());
    vrf->srcIp6AddrIs(Pexon::Ip6Addr("::1"));
    portStatus->ifIndexIs(7);
    portStatus->counterIs(counter);
  }

  Vek::Ptr<SflowVrfStatus> addVrf(const L3::VrfName& name, std::string_view source) {
    config->sflowVrfConfigIs(name, Vek::make<SflowVrfConfig>(name));
    auto entry = status->sflowVrfStatusIs(name);
    entry->srcIpAddrIs(Pexon::IpAddr(source));
    entry->sendSflowDatagramsIs(true);
    return entry;
  }

  // May be called again: each call assigns a new agent, then a new receiver made from it, over the
  // same configuration and status.
  void start() {
    agent = agentFactory("agent", config, status, vrfs);
    receiver = receiverFactory("receiver", agent);
  }

  Vek::Ptr<DataSource> portSource() const {
    return ethPhyIntfDataSourceFactory(
        {"source", portConfig, portStatus, lacpStatus, lacpCounters, port, lags, membership});
  }

  Vek::Ptr<Sampler> addSampler(U32 rate) const {
    auto sampler = Vek::make<Sampler>(port, agent, portSource());
    sampler->doInstantiate();
    sampler->rateIs(rate);
    sampler->receiverIs(receiver);
    return sampler;
  }

  /// It is polled at every tick.
  Vek::Ptr<Poller> addPoller(const Vek::Ptr<DataSource>& source) const {
    auto poller = pollerFactory(port, agent, source);
    poller->intervalIs(1);
    poller->receiverIs(receiver);
    return poller;
  }

  // Only gives the LAG a status. The port joins it once a test also enters the pair in membership.
  Vek::Ptr<Interface::EthLagIntfStatus> addLag(U32 ifIndex) const {
    auto lagStatus = Vek::make<Interface::EthLagIntfStatus>(lag);
    lagStatus->ifIndexIs(ifIndex);
    lags->intfStatusIs(lag, lagStatus);
    return lagStatus;
  }

  // Declared first, so it is constructed before and destroyed after the members below, whose
  // sockets depend on it.
  Testing::SimulatedSystem system;
  Testing::Collector collector4{"127.0.0.1"};
  Testing::Collector collector6{"::1"};
  Vek::Ptr<Config> config = Vek::make<Config>();
  Vek::Ptr<Status> status = Vek::make<LocalStatus>();
  Vek::Ptr<Ip::AllVrfStatusLocal> vrfs = Vek::make<Ip::AllVrfStatusLocal>();
  // The initializer runs addVrf(), which uses config and status, so this must stay declared after
  // both.
  Vek::Ptr<SflowVrfStatus> vrf = addVrf("default", "127.0.0.2");

  Pexon::IntfId port{"Ethernet1"};
  Pexon::IntfId lag{"Port-Channel5"};
  Vek::Ptr<Interface::EthIntfConfig> portConfig = Vek::make<Interface::EthIntfConfig>(port);
  Vek::Ptr<Interface::EthIntfStatus> portStatus = Vek::make<Interface::EthIntfStatus>(port);
  Vek::Ptr<Interface::EthIntfCounter> counter = Vek::make<Interface::EthIntfCounter>();
  Vek::Ptr<Lacp::LacpStatus> lacpStatus = Vek::make<Lacp::LacpStatus>();
  Vek::Ptr<Lacp::LacpCounters> lacpCounters = Vek::make<Lacp::LacpCounters>();
  Vek::Ptr<Interface::EthLagIntfStatusDir> lags = Vek::make<Interface::EthLagIntfStatusDir>();
  Vek::Ptr<MemberIntfToLagIntf> membership = memberIntfToLagIntfFactory();

  Vek::Ptr<Agent> agent;
  Vek::Ptr<Receiver> receiver;
};

}  // namespace Sflow::Api
