/*
 * Declares the manager that stands between the sFlow machines and the status that others read. Its
 * reactors translate changes of configuration, run mode, hardware capabilities and the two
 * statuses into handler calls. Changes in the local status flow outwards to the published one
 * while the agent is active, and the send flags also flow back. Per-VRF entries are mirrored by a
 * reactor of their own for each entry. When an input is rebound to another object, its reactor
 * runs the handlers again, since no single event tells what differs.
 */
#pragma once

#include "Sflow/Config/ConfigSm.h"
#include "Sflow/Control/SflowControlSm.h"

namespace Sflow::Agent {

// Combines mounted state with the objects that the creator shares out. Most members are merely
// passed on to the two machines; the ones that the manager itself watches are named in its
// VEK_INPUT lines.
struct SflowSmManagerInputs {
  Vek::Ptr<const Config> config;
  Vek::Ptr<const CounterConfig> counterConfig;
  /// The published status.
  Vek::Ptr<Status> status;
  Vek::Ptr<const Ip::Status> ipStatus;
  Vek::Ptr<const HwStatus> hwStatus;
  // Written directly, with no local copy in between. Without it neither the enabling nor the
  // disabling pass runs.
  Vek::Ptr<HwConfig> hwConfig;
  Vek::Ptr<const Interface::AllIntfStatusDir> allIntfStatusDir;
  Vek::Ptr<const Interface::AllIntfStatusLocalDir> allIntfStatusLocalDir;
  Vek::Ptr<const KernelNetInfo::Status> kniStatus;
  Vek::Ptr<const Interface::EthIntfStatusDir> ethIntfStatusDir;
  Vek::Ptr<const Interface::EthIntfConfigDir> ethIntfConfigDir;
  Vek::Ptr<const Interface::AllEthPhyIntfConfigDir> ethPhyIntfConfigDir;
  Vek::Ptr<const Interface::AllEthPhyIntfStatusDir> ethPhyIntfStatusDir;
  Vek::Ptr<const Interface::EthLagIntfConfigDir> ethLagIntfConfigDir;
  Vek::Ptr<const Interface::EthLagIntfStatusDir> ethLagIntfStatusDir;
  Vek::Ptr<Interface::DeviceIntfStatusDir> deviceIntfStatusDir;
  Vek::Ptr<Interface::PamDesiredIntfDir> pamDesiredIntfDir;
  // Shared with the control machine. When a creator is replaced, the frame sources in the old
  // collection are disabled, because a port has one reader.
  Vek::Ptr<Interface::EthDevPamCollection> ethDevPamCollection;
  Vek::Ptr<Bridging::BridgingSimulator> bridgingSim;
  Vek::Ptr<AllTunnelSimulator> allTunnelSim;
  Vek::Ptr<AllRoutingSimulator> allRoutingSim;
  Vek::Ptr<AllBgpRouteInfoStatus> allBgpRouteInfoStatus;
  Vek::Ptr<const Vek::Dir> bgpAttrInfoStatusDir;
  Vek::Ptr<const Vek::Dir> bgpExportStatusDir;
  Vek::Ptr<const Vek::Dir> bgpExportStatus6Dir;
  Vek::Ptr<const Bridging::Topology::Config> topoConfig;
  // Written by the machines, and the source for the mirror. It has the same type as the published
  // status, so take care not to swap the two.
  Vek::Ptr<Status> localStatus;
  Vek::Ptr<Routing6::Routing6Simulator> routing6Sim;
  Vek::Ptr<const Ip6::Status> ip6Status;
  Vek::Ptr<const Routing::Hardware::Status> routingHwStatus;
  Vek::Ptr<const Ip::AllVrfStatusLocal> allVrfStatusLocal;
  // Read-only here; the redundancy machine is what sets the mode.
  Vek::Ptr<const RunModeContainer> runModeContainer;
  Vek::Ptr<Routing::Fhrp::VirtualRouterMacStatus> vrMacStatus;
  Vek::Ptr<const Lacp::LacpStatus> lacpStatus;
  Vek::Ptr<const Lacp::LacpCounters> lacpCounters;

  bool operator==(const SflowSmManagerInputs&) const = default;
};

/// Starts and stops the configuration and control machines as sFlow is enabled and disabled. They
/// write the local status; while the agent is active, the manager mirrors that into the published
/// one. A handler whose input is missing does nothing.
class SflowSmManager final : public Vek::Machine<SflowSmManagerInputs> {
  // Fixes the manager as owner, so that the reactors below can call its private handlers.
  template <class Subject>
  using Reactor = Vek::Reactor<Subject, SflowSmManager>;

  struct VekConfig : Reactor<const Config> {
    void onEnabled() override { owner().handleConfigEnabled(); }
    // A new rewrite setting goes to the device without touching the machines.
    void onRewriteDscp() override { owner().handleDscpCapability(); }
    // The second call matters when no enabling pass takes place; after one it merely repeats the
    // request.
    void onRebound() override {
      owner().handleConfigEnabled();
      owner().handleDscpCapability();
    }
  };

  // Clearing and updating are separate requests, and a new object may carry either, so a rebound
  // handles both.
  struct VekCounterConfig : Reactor<const CounterConfig> {
    void onCountersCleared() override { owner().handleCountersCleared(); }
    void onCounterUpdateRequestTime() override { owner().handleCounterUpdateRequest(); }
    void onRebound() override {
      owner().handleCountersCleared();
      owner().handleCounterUpdateRequest();
    }
  };

  /// Copies the send flags back, in either run mode: in standby the active peer writes them. The
  /// exchange with the mirror ends because a write that changes nothing tells nobody.
  struct VekStatus : Reactor<Status> {
    void onSendSflowDatagrams() override;
    void onSendingSflowDatagrams() override;
    void onRebound() override { copySendFlagsBack(); }
    // Also called by the manager's constructor, before the first pass. Example for standby: the
    // peer publishes sendSflowDatagrams as true, this copies true into the local status, and the
    // mirror publishes nothing, as the agent is not active.
    void copySendFlagsBack() {
      onSendingSflowDatagrams();
      onSendSflowDatagrams();
    }
  };

  // The outward half of the mirror for everything that is not kept per VRF.
  struct VekLocalStatus : Reactor<Status> {
    void onSendSflowDatagrams() override { owner().handleSendSflowDatagrams(); }
    void onSendingSflowDatagrams() override { owner().handleSendingSflowDatagrams(); }
    void onOutputInterface() override { owner().handleLocalStatusOutputInterface(); }
    void onSwitchExtension() override { owner().handleLocalStatusSwitchExtension(); }
    void onRouterExtension() override { owner().handleLocalStatusRouterExtension(); }
    void onPollingEnabled() override { owner().handlePollingEnabled(); }
    void onRunIntfForPolling(Pexon::IntfId intf) override {
      owner().handleLocalRunIntfForPolling(intf);
    }
    // Names one VRF, so only that entry's reactor is brought in line with the collection.
    void onSflowVrfStatus(const L3::VrfName& vrf) override {
      owner().localSflowVrfStatus_.follow(notifier()->sflowVrfStatus(), vrf);
    }
    // Flags, polled interfaces and VRF entries are gone through in full, as the new status may
    // differ in each.
    void onRebound() override {
      owner().mirrorFlags();
      owner().handleLocalRunIntfForPolling();
      owner().localSflowVrfStatus_.follow(notifier()->sflowVrfStatus());
    }
  };

  // Both attributes lead to one handler, which reads them together and passes them on as a pair.
  struct VekRoutingHwStatus : Reactor<const Routing::Hardware::Status> {
    void onSflowDscpRewriteSupported() override { owner().handleDscpCapability(); }
    void onSflowFrameTruncated() override { owner().handleDscpCapability(); }
    void onRebound() override { owner().handleDscpCapability(); }
  };

  // Turning active has to fill the published status with what changed locally in standby, hence a
  // full pass.
  struct VekRunModeContainer : Reactor<const RunModeContainer> {
    void onRunMode() override { owner().handleRunMode(); }
    void onRebound() override { owner().handleRunMode(); }
  };

  /// Mirrors one VRF's local entry into the published status while the agent is active.
  class VekLocalSflowVrfStatus
      : public Vek::EntryReactor<const SflowVrfStatus, SflowSmManager, &SflowVrfStatus::vrfName> {
    // Each VRF mirror watches the run mode for itself, besides the manager's own reactor, because
    // its entry may be written only while active.
    struct VekRunModeContainer : Vek::Reactor<const RunModeContainer, VekLocalSflowVrfStatus> {
      void onRunMode() override { owner().handleRunMode(); }
      void onRebound() override { owner().handleRunMode(); }
    };

   public:
    void onSrcIpAddr() override { handleSrcIpAddr(); }
    void onSrcIp6Addr() override { handleSrcIp6Addr(); }
    void onCollectorIpAndPort(const Vek::String8& host) override { handleCollectorIpAndPort(host); }
    void onCollectorIp6AndPort(const Vek::String8& host) override {
      handleCollectorIp6AndPort(host);
    }
    void onSendSflowDatagrams() override { handleSendSflowDatagrams(); }
    void onSendingSflowDatagrams() override { handleSendingSflowDatagrams(); }
    // An error for either address family leads to the same handler, which takes no argument and so
    // cannot tell which one changed.
    void onSrcIpAddrBindError() override { handleBindErrors(); }
    void onSrcIp6AddrBindError() override { handleBindErrors(); }
    void onRebound() override;

    void handleInitialized() override;
    // Ends the mirroring of this entry. A manager that is replaced must have let go of the
    // published status before, or it would remove entries that its successor has published.
    void handleDelete() override;

    /// The published entry; none until the agent has been active.
    VEK_FIELD(Vek::Ptr<SflowVrfStatus>, sflowVrfStatus)
    VEK_WATCHED(VekRunModeContainer, runModeContainer)

   private:
    void handleRunMode();
    void handleSrcIpAddr();
    void handleSrcIp6Addr();
    void handleBindErrors();
    // For the event that names one host; the overload without an argument is for when none is
    // named.
    void handleCollectorIpAndPort(const Vek::String8& host);
    void handleCollectorIpAndPort();
    void handleCollectorIp6AndPort(const Vek::String8& host);
    void handleCollectorIp6AndPort();
    void handleSendSflowDatagrams();
    void handleSendingSflowDatagrams();

    // Asks only for the run mode. Whether there is a published entry to write is a separate
    // question, which enter answers.
    bool active() const { return runModeOf(runModeContainer()) == sflowActive; }
    /// Traces a handler's entry, and returns the published entry if it may be written now.
    SflowVrfStatus* enter(const char* signature) const;
  };

 public:
  static Vek::Ptr<SflowSmManager> SflowSmManagerIs(Inputs inputs);
  // Runs the first pass itself, so the machines may exist as soon as it returns.
  explicit SflowSmManager(Inputs inputs);
  ~SflowSmManager() override;

  // Read afresh from the container on each call and not stored, so it cannot lag behind a change.
  SflowRunMode runMode() const { return runModeOf(runModeContainer()); }

  // Inputs that are not listed here, such as hwConfig, are used but not watched: a change in them
  // starts no pass.
  VEK_INPUT(VekConfig, config)
  VEK_INPUT(VekCounterConfig, counterConfig)
  VEK_INPUT(VekStatus, status)
  VEK_INPUT(VekLocalStatus, localStatus)
  VEK_INPUT(VekRoutingHwStatus, routingHwStatus)
  VEK_INPUT(VekRunModeContainer, runModeContainer)
  VEK_REACTORS(VekLocalSflowVrfStatus, localSflowVrfStatus)
  VEK_CHILD(sflowControlSm, SflowControlSm::SflowControlSmIs)
  VEK_CHILD(configSm, ConfigSm::ConfigSmIs)
  VEK_CHILD(memberIntfToLagIntf, memberIntfToLagIntfFactory)

 private:
  // SflowSmManager.cpp: enabling and disabling.
  void handleInitialized();
  void handleRunMode();
  void handleConfigEnabled();
  // Safe to repeat, as a machine that exists is kept.
  void enable();
  void createConfigSm();
  void createControlSm();
  void disable();
  // Part of disable, and only while publishing.
  void publishIdleState();
  void handleDscpCapability();

  // StatusMirror.cpp: the status-wide flags, the polled interfaces and the counters.
  bool publishing() const { return runMode() == sflowActive && status() && localStatus(); }
  // Called by enable only while publishing, since in standby the peer's flags are to stay.
  void deriveSendFlags();
  // Called at the end of enable and when the local status is rebound.
  void mirrorFlags();
  void handleSendSflowDatagrams();
  void handleSendingSflowDatagrams();
  void handleLocalStatusOutputInterface();
  void handleLocalStatusSwitchExtension();
  void handleLocalStatusRouterExtension();
  void handlePollingEnabled();
  void handleLocalRunIntfForPolling(Pexon::IntfId intf);
  // Covers all polled interfaces, for enable and a rebound, where no event names a single one.
  void handleLocalRunIntfForPolling();
  void handleCountersCleared();
  void handleCounterUpdateRequest();
  // Also used by publishIdleState, just before the control machine is removed.
  void doUpdateCounters();

  // VrfStatusMirror.cpp
  void handleLocalSflowVrfStatus(const L3::VrfName& vrf);
  // Used by enable, so that VRF entries that changed during standby are dealt with on turning
  // active.
  void handleLocalSflowVrfStatus();
};

}  // namespace Sflow::Agent
