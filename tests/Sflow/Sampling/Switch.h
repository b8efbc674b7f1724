#pragma once

#include "PacketAccess/FedSource.h"
#include "Sflow/Sampling/SamplerSm.h"
#include "tests/Support/Collector.h"
#include "tests/Support/Frame.h"
#include "tests/Support/SimulatedSystem.h"

namespace Sflow {

/// A small switch whose sampled frames reach a collector, with output interfaces and both
/// extensions switched on. EthernetN has ifIndex N.
///
///   Ethernet1, Ethernet2   access, VLAN 10              Vlan10      10.0.10.1/24 2001:db8:10::1/64
///   Ethernet3              trunk, VLANs 1, 10, 20, 40   Vlan20      10.0.20.1/24 2001:db8:20::1/64
///   Ethernet4              routed                       Ethernet4   10.0.4.1/24   2001:db8:4::1/64
///   Ethernet5              member of Port-Channel1
///   Port-Channel1 (100)    access, VLAN 20
///   Ethernet6              tunnel, VLAN 40
///
/// Host N has the address that ends in .N or ::N. Hosts 2, 3 and 4 lie behind Ethernet2 in VLAN 10,
/// Port-Channel1 in VLAN 20 and Ethernet4. Host 5, in VLAN 20, is not in the MAC table.
struct Switch {
  using IntfId = Pexon::IntfId;
  using Bytes = Testing::Bytes;
  using Paths = std::vector<std::pair<const char*, const char*>>;

  static constexpr U32 rate = 1000;
  static inline const Pexon::EthAddr routerMac{"02:00:00:00:00:01"};
  static Pexon::EthAddr hostMac(U8 host) { return Pexon::EthAddr({2, 0, 0, 0, 1, host}); }
  static IntfId ethernet(U32 number) { return {IntfId::Kind::ethernet, number}; }

  Switch();

  void addPort(IntfId port, U32 ifIndex, const Bridging::SwitchIntfConfig& switchport);
  void l3IntfIs(IntfId intf, const L3::VrfName& vrf);
  /// Each path is a next hop and an interface.
  void routeIs(std::string_view prefix, Routing::RouteType type, const Paths& paths);

  /// Replaces the sampler machine with one for this port.
  void sampleOn(IntfId port);
  /// What the collector gets for one batch.
  std::vector<Testing::FlowSample> offer(const std::vector<Pexon::FrameView>& batch);
  std::vector<Testing::FlowSample> offer(const std::vector<Bytes>& batch) {
    return offer(std::vector<Pexon::FrameView>(batch.begin(), batch.end()));
  }
  /// The one sample that the frame gives on EthernetN.
  Testing::FlowSample sampleOf(U32 port, const Bytes& frame);

  template <class T>
  struct Made : Vek::Ptr<T> {
    Made() : Vek::Ptr<T>(Vek::make<T>()) {}
  };

  Testing::SimulatedSystem system;
  Testing::Collector collector;
  Made<Config> config;
  Made<LocalStatus> status;
  Made<HwStatus> hwStatus;
  Made<RunModeContainer> runMode;
  Made<Interface::EthIntfStatusDir> ports;
  Made<Bridging::Config> bridging;
  Made<Bridging::Topology::Config> topology;
  Made<Plenk::Bridging::Status> macTable;
  Made<Routing::Fhrp::VirtualRouterMacStatus> virtualMacs;
  Made<Ip::Status> ip;
  Made<Ip6::Status> ip6;
  Made<Plenk::Fib::RouteStatus> routes;
  Made<Plenk::Fib::ForwardingStatus> fecs;
  Made<Plenk::Fib6::RouteStatus> routes6;
  Made<Plenk::Fib6::ForwardingStatus> fecs6;
  Made<Arp::Table::Status> arp;
  Made<Vrf::VrfIdMap::Status> vrfIds;
  Made<Tunnel::Decap::Config> tunnels;
  Made<Vek::Dir> bgpAttributesDir;
  Made<Vek::Dir> bgpExportDir;
  Made<Vek::Dir> bgpExport6Dir;
  Made<Pexon::FedSource> source;
  Routing::FecId lastFecId = 0;

  /// What the next sampler machine is made from.
  SamplerSmInputs inputs;
  Vek::Ptr<SamplerSm> machine;

 private:
  void addPorts();
  void addSubnet(IntfId intf, const std::string& number, const std::vector<U8>& hosts);
  void startExport();
};

}  // namespace Sflow
