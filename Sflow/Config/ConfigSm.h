/*
 * Declares the machine that ties the Sflow settings, interface directories and clock to the
 * handlers that act on them. Each nested reactor turns a change in one input into a call on the
 * owner, which reads the current value itself instead of receiving it. Results go to the hardware
 * configuration, the status and the membership map, partly through the interface and VRF machines
 * held here. LAG machines keep a plain pointer back to this object, so it has to outlive their use
 * of it.
 */
#pragma once

#include "Sflow/Config/IntfStatusSm.h"
#include "Sflow/Config/SflowVrfConfigSm.h"
#include "Vek/Clock.h"

namespace Sflow {

// The pointers to const are what the machine reads. sflowHwConfig, sflowStatus and
// memberIntfToLagIntf are written, in part by the machines that they are passed on to.
struct ConfigSmInputs {
  Vek::Ptr<const Config> sflowConfig;
  Vek::Ptr<const Ip::Status> ipStatus;
  Vek::Ptr<const Interface::AllEthPhyIntfStatusDir> ethPhyIntfStatusDir;
  Vek::Ptr<const Interface::EthLagIntfStatusDir> ethLagIntfStatusDir;
  Vek::Ptr<HwConfig> sflowHwConfig;
  Vek::Ptr<Status> sflowStatus;
  Vek::Ptr<const Ip::AllVrfStatusLocal> allVrfStatusLocal;
  Vek::Ptr<const Vek::Clock> ticker;
  Vek::Ptr<const Ip6::Status> ip6Status;
  Vek::Ptr<MemberIntfToLagIntf> memberIntfToLagIntf;

  bool operator==(const ConfigSmInputs&) const = default;
};

/// Turns the operator's settings into the hardware configuration and the local status, through a
/// machine for each port, LAG and configured VRF. It leaves what it wrote in place when it goes,
/// and at start-up removes what is stale of its predecessor's.
class ConfigSm final : public Vek::Machine<ConfigSmInputs> {
  template <class Subject>
  using Reactor = Vek::Reactor<const Subject, ConfigSm>;

  struct VekSflowConfig : Reactor<Config> {
    void onSampleRate() override { owner().handleSampleRate(); }
    void onSamplingEnabled() override { owner().handleSamplingEnabled(); }
    // Recomputes three flags, because the switch and router extensions depend on outputInterface.
    void onOutputInterface() override { owner().updateStatusFlags(); }
    void onSwitchExtension() override { owner().updateSwitchExtension(); }
    void onRouterExtension() override { owner().updateRouterExtension(); }
    void onDisabledIntf(Pexon::IntfId intf) override { owner().handleDisabledIntfs(intf); }
    void onSflowVrfConfig(const L3::VrfName& vrf) override { owner().handleSflowVrfConfig(vrf); }
    void onRebound() override {
      owner().handleSampleRate();
      owner().handleSamplingEnabled();
      owner().handleDisabledIntfs();
      owner().updateOutputInterface();
      owner().handleSflowVrfConfig();
    }
  };

  struct VekEthPhyIntfStatusDir : Reactor<Interface::AllEthPhyIntfStatusDir> {
    // Reports the interface and not what happened to it. The handler looks the status up, and null
    // means that it is gone.
    void onIntfStatus(Pexon::IntfId intf) override { owner().handleEthIntfStatus(intf); }
  };

  struct VekEthLagIntfStatusDir : Reactor<Interface::EthLagIntfStatusDir> {
    void onIntfStatus(Pexon::IntfId intf) override { owner().handleLagIntfStatus(intf); }
  };

  struct VekTicker : Reactor<Vek::Clock> {
    void onTime() override { owner().handleDnsTicker(); }
    // A clock put in place of another starts a round at once, and that round sets the next time.
    void onRebound() override { owner().handleDnsTicker(); }
  };

 public:
  /// Seconds between resolutions of the collectors: while none has an address, and once any has.
  static constexpr U16 resIntMin = 10;
  // For example, a round that leaves one VRF with one collector waits 300 seconds, and a round
  // that leaves none anywhere waits 10.
  static constexpr U16 resIntMax = 300;

  static Vek::Ptr<ConfigSm> ConfigSmIs(Inputs inputs);
  // Runs the whole start-up, including a first resolution of the collectors, so it can block on
  // the resolver.
  explicit ConfigSm(Inputs inputs);
  ~ConfigSm() override;

  VEK_INPUT(VekSflowConfig, sflowConfig)
  VEK_INPUT(VekEthPhyIntfStatusDir, ethPhyIntfStatusDir)
  VEK_INPUT(VekEthLagIntfStatusDir, ethLagIntfStatusDir)
  VEK_INPUT(VekTicker, ticker)
  VEK_MACHINES(ethIntfStatusSm, EthIntfStatusSm::EthIntfStatusSmIs)
  VEK_MACHINES(lagIntfStatusSm, LagIntfStatusSm::LagIntfStatusSmIs)
  VEK_FIELD(U16, resolutionInterval, resIntMin)
  VEK_MACHINES(sflowVrfConfigSm, SflowVrfConfigSm::SflowVrfConfigSmIs)

 private:
  void handleInitialized();
  void removeStaleRunIntfs();
  // True when the interface matches a status in neither directory.
  bool isStale(Pexon::IntfId intf) const;

  void handleSampleRate();
  void handleSamplingEnabled();
  void updateStatusFlags();
  void updateOutputInterface();
  void updateSwitchExtension();
  void updateRouterExtension();

  void handleEthIntfStatus(Pexon::IntfId intf);
  void handleLagIntfStatus(Pexon::IntfId intf);
  void handleDisabledIntfs();
  // The overload without an argument calls this for each interface in disabledIntf. An interface
  // without a machine is just traced.
  void handleDisabledIntfs(Pexon::IntfId intf);
  EthIntfStatusSm::Inputs intfInputs(Pexon::IntfId intf,
                                     Vek::Ptr<const Interface::EthIntfStatus> status) const;

  void handleSflowVrfConfig();
  // Also handles a VRF whose settings are gone, by removing its status entry and machine.
  void handleSflowVrfConfig(const L3::VrfName& vrf);
  // Resolves for each VRF machine, then picks the interval and sets the timer. It waits for the
  // resolver.
  void handleDnsTicker();
};

}  // namespace Sflow
