/*
 * Supplies the inputs, outputs and simulated system that the tests of the configuration machine
 * share. A test fills the inputs, calls start() and reads the results back as short strings
 * through runs() and collectors(). The inputs and the status outlive a machine, so calling start()
 * again shows what a new machine makes of the state its predecessor left.
 */
#pragma once

#include <gmock/gmock.h>

#include "Sflow/Config/ConfigSm.h"
#include "tests/Support/SimulatedSystem.h"
#include "tests/Support/TraceCapture.h"

namespace Sflow {

/// Counts the resolver's calls.
struct CountingSystem : Testing::SimulatedSystem {
  int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                  addrinfo** results) override {
    // Counted before the lookup, so failed lookups count as well.
    ++resolutions;
    return SimulatedSystem::getaddrinfo(node, service, hints, results);
  }

  int resolutions = 0;
};

/// Everything that the configuration machine reads and writes.
struct ConfiguredSwitch {
  static constexpr U16 sflowPort = 6343;

  /// Makes the machine, after removing the one before it.
  void start() {
    // Released first because the assignment below would make the new machine before dropping the
    // old one, and both would write to the same outputs.
    machine = nullptr;
    // Fresh for each machine, which must therefore work the membership out again from the LAGs.
    membership = Vek::make<MemberIntfToLagIntf>();
    machine = ConfigSm::ConfigSmIs({.sflowConfig = config,
                                    .ipStatus = ipStatus,
                                    .ethPhyIntfStatusDir = ports,
                                    .ethLagIntfStatusDir = lags,
                                    .sflowHwConfig = hwConfig,
                                    .sflowStatus = status,
                                    .allVrfStatusLocal = vrfs,
                                    .ticker = Vek::activityManager()->clock(),
                                    .ip6Status = ip6Status,
                                    .memberIntfToLagIntf = membership});
  }

  /// A port or LAG whose link is up.
  template <class IntfStatus>
  static auto upIntf(Pexon::IntfId intf, Interface::ForwardingModel model) {
    // Link and model are set before the status is placed in a directory, so the machine meets the
    // interface as up from the first.
    auto intfStatus = Vek::make<IntfStatus>(intf);
    intfStatus->linkStatusIs(Interface::LinkStatus::up);
    intfStatus->forwardingModelIs(model);
    return intfStatus;
  }

  auto addPort(Pexon::IntfId intf,
               Interface::ForwardingModel model = Interface::ForwardingModel::bridged) {
    auto port = upIntf<Interface::EthIntfStatus>(intf, model);
    ports->intfStatusIs(intf, port);
    return port;
  }

  auto addLag(Pexon::IntfId intf) {
    auto lag = upIntf<Interface::EthLagIntfStatus>(intf, Interface::ForwardingModel::bridged);
    lags->intfStatusIs(intf, lag);
    return lag;
  }

  Vek::Ptr<SflowVrfConfig> configureVrf(const L3::VrfName& vrf,
                                        const std::vector<std::string>& collectors = {}) {
    auto vrfConfig = Vek::make<SflowVrfConfig>(vrf);
    // Filled in before it is handed over, so the machine sees the VRF and its collectors in one
    // change. The host text serves both as key and as host.
    for (const auto& host : collectors) vrfConfig->collectorHostAndPortIs(host, {host, sflowPort});
    config->sflowVrfConfigIs(vrf, vrfConfig);
    return vrfConfig;
  }

  /// The VRF's resolved collectors of both families.
  std::vector<std::string> collectors(const L3::VrfName& vrf = L3::defaultVrf) const {
    std::vector<std::string> texts;
    const auto add = [&](const auto& family) {
      for (const auto& [key, value] : family.items()) texts.push_back(value.stringValue());
    };
    add(status->sflowVrfStatus(vrf)->collectorIpAndPort());
    add(status->sflowVrfStatus(vrf)->collectorIp6AndPort());
    return texts;
  }

  /// Which run lists hold the interface.
  std::string runs(Pexon::IntfId intf) const {
    // Gives "sampled+polled" for both lists, "+polled" for the polling list alone and an empty
    // text for neither.
    return std::string(hwConfig->runIntf().contains(intf) ? "sampled" : "") +
           (status->runIntfForPolling().contains(intf) ? "+polled" : "");
  }

  CountingSystem system;
  Vek::Ptr<Config> config = Vek::make<Config>("config");
  Vek::Ptr<Ip::Status> ipStatus = Vek::make<Ip::Status>("ip");
  Vek::Ptr<Ip6::Status> ip6Status = Vek::make<Ip6::Status>("ip6");
  Vek::Ptr<Ip::AllVrfStatusLocal> vrfs = Vek::make<Ip::AllVrfStatusLocal>("vrfs");
  Vek::Ptr<Interface::AllEthPhyIntfStatusDir> ports =
      Vek::make<Interface::AllEthPhyIntfStatusDir>("ports");
  Vek::Ptr<Interface::EthLagIntfStatusDir> lags = Vek::make<Interface::EthLagIntfStatusDir>("lags");
  Vek::Ptr<HwConfig> hwConfig = Vek::make<HwConfig>("hwconfig");
  Vek::Ptr<Status> status = Vek::make<LocalStatus>("localStatus");
  Vek::Ptr<MemberIntfToLagIntf> membership;
  // Declared last and so destroyed first, while the system and the models it works with are still
  // there.
  Vek::Ptr<ConfigSm> machine;
};

}  // namespace Sflow
