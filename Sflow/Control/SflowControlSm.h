/*
 * Ties the objects that the control machine watches to its handlers. A change arrives at a nested
 * reactor, which passes it through owner() to a private handler of the machine, usually with the
 * interface or VRF that it concerns. When the watched object itself is replaced, a reactor with an
 * onRebound goes through the state anew. The entry reactors, one for each interface or VRF, keep
 * state of their own and share the machine's apiAgent. The VRF reactors can open sockets only
 * while that agent is set.
 */
#pragma once

#include "Model/Ip.h"
#include "Model/Lacp.h"
#include "PacketAccess/AppDma.h"
#include "PacketAccess/EthDevPamManager.h"
#include "Sflow/Api/EthIntfDataSource.h"
#include "Sflow/Control/PollerSm.h"
#include "Sflow/Control/SendingDatagramsSm.h"
#include "Sflow/RunMode.h"
#include "Sflow/Sampling/SamplerSm.h"
#include "Vek/Clock.h"

namespace Sflow {

// A pointer to const is only read through here. The others, such as sflowStatus, pamDesiredIntfDir
// and the simulators, give the machine an object that it may also change.
struct SflowControlSmInputs {
  Vek::Ptr<const HwConfig> hwConfig;
  Vek::Ptr<const Config> sflowConfig;
  Vek::Ptr<Bridging::BridgingSimulator> bridgingSim;
  Vek::Ptr<AllTunnelSimulator> allTunnelSim;
  Vek::Ptr<AllRoutingSimulator> allRoutingSim;
  Vek::Ptr<AllBgpRouteInfoStatus> allBgpRouteInfoStatus;
  Vek::Ptr<const Vek::Dir> bgpAttrInfoStatusDir;
  Vek::Ptr<const Vek::Dir> bgpExportStatusDir;
  Vek::Ptr<const Vek::Dir> bgpExportStatus6Dir;
  Vek::Ptr<const Bridging::Topology::Config> topoConfig;
  Vek::Ptr<const Interface::EthIntfConfigDir> ethIntfConfigDir;
  Vek::Ptr<const Interface::EthIntfStatusDir> ethIntfStatusDir;
  Vek::Ptr<const Interface::AllEthPhyIntfStatusDir> ethPhyIntfStatusDir;
  Vek::Ptr<const Interface::EthLagIntfStatusDir> ethLagIntfStatusDir;
  Vek::Ptr<const HwStatus> hwStatus;
  Vek::Ptr<const Interface::AllIntfStatusDir> allIntfStatusDir;
  Vek::Ptr<const Interface::AllIntfStatusLocalDir> allIntfStatusLocalDir;
  Vek::Ptr<Interface::DeviceIntfStatusDir> deviceIntfStatusDir;
  Vek::Ptr<const KernelNetInfo::Status> kniStatus;
  Vek::Ptr<Interface::PamDesiredIntfDir> pamDesiredIntfDir;
  Vek::Ptr<Interface::EthDevPamCollection> ethDevPamCollection;
  /// The agent's local status.
  Vek::Ptr<Status> sflowStatus;
  Vek::Ptr<const Vek::Clock> ticker;
  Vek::Ptr<Routing6::Routing6Simulator> routing6Sim;
  Vek::Ptr<const Ip::AllVrfStatusLocal> allVrfStatusLocal;
  Vek::Ptr<const Ip::Status> ipStatus;
  Vek::Ptr<const Ip6::Status> ip6Status;
  Vek::Ptr<const RunModeContainer> runModeContainer;
  Vek::Ptr<Routing::Fhrp::VirtualRouterMacStatus> vrMacStatus;
  Vek::Ptr<const Lacp::LacpStatus> lacpStatus;
  Vek::Ptr<const Lacp::LacpCounters> lacpCounters;
  Vek::Ptr<const MemberIntfToLagIntf> memberIntfToLagIntf;

  // Defaulted, so it compares member by member, and a member added above joins the comparison
  // without further work.
  bool operator==(const SflowControlSmInputs&) const = default;
};

/// Runs what the configuration machines have decided, for as long as sFlow is enabled. From the
/// run lists and the VRFs' send flags it keeps the export layer, a sampler machine and packet
/// access for each sampled interface, a poller machine for each polled one, each VRF's sockets and
/// the library's tick. Each group of handlers below has a source file of its own.
class SflowControlSm final : public Vek::Machine<SflowControlSmInputs> {
  // Fixes the owner type, so that owner() in the reactors built on it is the control machine. The
  // two reactors nested in VekLocalSflowVrfStatus do not use it, because their owner is the VRF's
  // entry reactor.
  template <class Subject>
  using Reactor = Vek::Reactor<Subject, SflowControlSm>;

  // A change to one interface's place in the run list concerns that interface's sampler alone. A
  // change of the enabled flag, or another HwConfig object, goes through the sampling state as a
  // whole.
  struct VekHwConfig : Reactor<const HwConfig> {
    void onRunIntf(Pexon::IntfId intf) override { owner().handleRunIntfForSampler(intf); }
    void onEnabled() override { owner().handleSamplingState(); }
    void onRebound() override { owner().handleSamplingState(); }
  };

  struct VekSflowConfig : Reactor<const Config> {
    void onPollingInterval() override { owner().handlePollingInterval(); }
    // Goes to that VRF's entry reactor, which reopens the sockets only if the configuration entry
    // or the local VRF status is now a different object.
    void onSflowVrfConfig(const L3::VrfName& vrf) override { owner().handleSocketSettings(vrf); }
    void onRebound() override { owner().handlePollingInterval(); }
  };

  struct VekEthIntfConfigDir : Reactor<const Interface::EthIntfConfigDir> {
    void onIntfConfig(Pexon::IntfId intf) override { owner().handleIntfConfig(intf); }
  };

  struct VekHwStatus : Reactor<const HwStatus> {
    void onHardwareOutputInterface() override { owner().handleHardwareOutputInterface(); }
    void onRebound() override { owner().handleHardwareOutputInterface(); }
  };

  // With an interface, follow brings the reactor of that one entry into line with the directory.
  // Without one, as after a rebound, it does so for the whole collection.
  struct VekAllIntfStatusLocalDir : Reactor<const Interface::AllIntfStatusLocalDir> {
    void onIntfStatusLocal(Pexon::IntfId intf) override {
      owner().localIntfStatus_.follow(notifier()->intfStatusLocal(), intf);
    }
    void onRebound() override { owner().localIntfStatus_.follow(notifier()->intfStatusLocal()); }
  };

  struct VekDeviceIntfStatusDir : Reactor<Interface::DeviceIntfStatusDir> {
    void onIntfStatusAndDeviceName(Pexon::IntfId intf) override { owner().handleIntf(intf); }
  };

  // One interface and the whole collection take the same two steps in the same order: first the
  // device's packet access, then its namespace.
  struct VekEthDevPamCollection : Reactor<Interface::EthDevPamCollection> {
    void onIntfPam(Pexon::IntfId intf) override {
      owner().handleDevicePam(intf);
      owner().handlePamNamespace(intf);
    }
    void onRebound() override {
      owner().handleDevicePam();
      owner().handlePamNamespace();
    }
  };

  struct VekSflowStatus : Reactor<Status> {
    void onSendSflowDatagrams() override { owner().handleSendSflowDatagrams(); }
    void onRunIntfForPolling(Pexon::IntfId intf) override { owner().handleRunIntfForPoller(intf); }
    void onSflowVrfStatus(const L3::VrfName& vrf) override {
      owner().localSflowVrfStatus_.follow(notifier()->sflowVrfStatus(), vrf);
    }
    void onRebound() override {
      // The flag for the whole export layer is handled before the VRF entries are followed. An
      // entry reactor that starts while there is no apiAgent returns early and opens nothing.
      owner().handleSendSflowDatagrams();
      owner().localSflowVrfStatus_.follow(notifier()->sflowVrfStatus());
    }
  };

  // A new clock is handled like a tick, so the machine need not wait for that clock's next change.
  struct VekTicker : Reactor<const Vek::Clock> {
    void onTime() override { owner().handleTicker(); }
    void onRebound() override { owner().handleTicker(); }
  };

  struct VekAllVrfStatusLocal : Reactor<const Ip::AllVrfStatusLocal> {
    // A VRF's local status holds the network namespace that its sockets depend on. Its coming or
    // going therefore takes the same path as a change to the VRF's configuration entry.
    void onVrf(const L3::VrfName& vrf) override { owner().handleSocketSettings(vrf); }
  };

  // Overrides nothing: the machine holds ipStatus and can read it, but no change in it calls a
  // handler.
  struct VekIpStatus : Reactor<const Ip::Status> {};

  // Runs on the activity facility's clock and not on the ticker input, so replacing the ticker
  // does not touch it.
  struct VekUpdateHardwareOutputInterfaceClock : Reactor<const Vek::Clock> {
    void onTime() override { owner().updateHardwareOutputInterface(); }
    void onRebound() override { owner().updateHardwareOutputInterface(); }
  };

  // RunModeContainer notifies only when the value differs from the one it held, so setting
  // sflowActive twice calls handleRunMode once. The rebound is needed because another container
  // may already hold another mode.
  struct VekRunModeContainer : Reactor<const RunModeContainer> {
    void onRunMode() override { owner().handleRunMode(); }
    void onRebound() override { owner().handleRunMode(); }
  };

  /// Keeps one interface's packet access in the namespace of its device.
  struct VekLocalIntfStatus : Vek::EntryReactor<const Interface::IntfStatusLocal, SflowControlSm,
                                                &Interface::IntfStatusLocal::intfId> {
    // Start, a new namespace name and a replaced status all end in the same handler. It takes no
    // argument and so has to work from the state as it stands.
    void handleInitialized() override { handleDeviceNetNs(); }
    void onNetNsName() override { handleDeviceNetNs(); }
    void onRebound() override { handleDeviceNetNs(); }
    void handleDeviceNetNs();
  };

  /// Keeps one VRF's sockets open while it is to send, and reopens them whenever their source
  /// address, source interface or namespace changes.
  class VekLocalSflowVrfStatus
      : public Vek::EntryReactor<const SflowVrfStatus, SflowControlSm, &SflowVrfStatus::vrfName> {
    // Watches the contents of the bound configuration entry. The entry being replaced by another
    // object is noticed elsewhere, by watchSocketSettings().
    struct VekSflowVrfConfig : Vek::Reactor<const SflowVrfConfig, VekLocalSflowVrfStatus> {
      void onSrcIntfName() override { owner().reopenSockets(); }
    };
    // As above, for the contents of the VRF's local status: a new namespace in the same object
    // reopens the sockets directly, without a comparison of pointers.
    struct VekVrfStatusLocal : Vek::Reactor<const Ip::VrfStatusLocal, VekLocalSflowVrfStatus> {
      void onNetworkNamespace() override { owner().reopenSockets(); }
    };

   public:
    void onSendSflowDatagrams() override { handleSendSflowDatagrams(); }
    void onSrcIpAddr() override { handleSrcIpAddr(); }
    void onSrcIp6Addr() override { handleSrcIpAddr(); }
    // The flag comes first. If the new entry does not send, the socket is closed and the address
    // step then does nothing. If it does send, the address step closes and opens the socket once
    // more, so that none stays bound to the former entry's addresses.
    void onRebound() override {
      handleSendSflowDatagrams();
      handleSrcIpAddr();
    }

    // Public because the control machine also calls it on reactors that already exist, through
    // handleLocalSflowVrfStatus(). It can therefore run more than once for the same VRF.
    void handleInitialized() override;
    void handleSocketSettings();
    void handleDelete() override;

    // These two also serve as the record of what was last seen: watchSocketSettings() compares the
    // current entries with them before it binds the new ones.
    VEK_WATCHED(VekSflowVrfConfig, sflowVrfConfig)
    VEK_WATCHED(VekVrfStatusLocal, vrfStatusLocal)

   private:
    void handleSendSflowDatagrams();
    void handleSrcIpAddr();
    // Rebinds both watched objects as it compares, so a second call with nothing changed in
    // between returns false.
    bool watchSocketSettings();
    // Does nothing for a VRF that is not to send, so callers need not look at the flag first.
    void reopenSockets();
  };

 public:
  // In seconds, so 1.0 stands for one tick each second.
  static constexpr Vek::Seconds tickInterval = 1.0;
  /// The largest frame received, with its check sequence.
  static constexpr U32 maxRxFrameSize = 10240;

  static Vek::Ptr<SflowControlSm> SflowControlSmIs(Inputs inputs);
  explicit SflowControlSm(Inputs inputs);
  ~SflowControlSm() override;

  bool appDmaEnabled() const { return appDmaEnabled_; }
  void appDmaEnabledIs(bool enabled);

  // Each VEK_INPUT below has the name of a member of SflowControlSmInputs. The second macro
  // argument names the accessor; code that needs the member itself adds an underscore, as in
  // localSflowVrfStatus_.follow().
  VEK_INPUT(VekHwConfig, hwConfig)
  VEK_INPUT(VekSflowConfig, sflowConfig)
  VEK_INPUT(VekEthIntfConfigDir, ethIntfConfigDir)
  VEK_INPUT(VekHwStatus, hwStatus)
  VEK_INPUT(VekAllIntfStatusLocalDir, allIntfStatusLocalDir)
  VEK_CHILD(lldintfStatusManager,
            Interface::LagLocalDeviceIntfStatusManager::LagLocalDeviceIntfStatusManagerIs)
  VEK_INPUT(VekDeviceIntfStatusDir, deviceIntfStatusDir)
  VEK_CHILD(ethDevPamManager, Interface::EthDevPamManager::EthDevPamManagerIs)
  VEK_INPUT(VekEthDevPamCollection, ethDevPamCollection)
  VEK_INPUT(VekSflowStatus, sflowStatus)
  /// Both are set from start-up on, except while the export layer is being rebuilt.
  VEK_FIELD(Vek::Ptr<Api::Agent>, apiAgent)
  VEK_FIELD(Vek::Ptr<Api::Receiver>, apiReceiver)
  VEK_INPUT(VekTicker, ticker)
  VEK_INPUT(VekAllVrfStatusLocal, allVrfStatusLocal)
  VEK_INPUT(VekIpStatus, ipStatus)
  VEK_CHILD(smCommonData, Vek::make<SmCommonData>)
  /// The data source made last.
  VEK_FIELD(Vek::Ptr<Api::EthIntfDataSource>, dataSource)
  VEK_MACHINES(allPollerSm, PollerSm::PollerSmIs)
  VEK_MACHINES(allSamplerSm, SamplerSm::SamplerSmIs)
  VEK_WATCHED(VekUpdateHardwareOutputInterfaceClock, updateHardwareOutputInterfaceClock,
              Vek::ActivityFacility::clock())
  /// Where the walk over the device interfaces goes on. It is never reset.
  VEK_FIELD(Pexon::IntfId, hardwareOutputInterfaceBookmark)
  VEK_REACTORS(VekLocalIntfStatus, localIntfStatus)
  VEK_CHILD(sendingDatagramsSm, SendingDatagramsSm::SendingDatagramsSmIs)
  VEK_REACTORS(VekLocalSflowVrfStatus, localSflowVrfStatus)
  VEK_INPUT(VekRunModeContainer, runModeContainer)
  VEK_FIELD(Vek::Ptr<AppDma::Config>, appDmaConfig)
  VEK_FIELD(Vek::Ptr<AppDma::Status>, appDmaStatus)
  VEK_FIELD(Vek::Ptr<AppDma::RxPackets>, appDmaRxPackets)
  VEK_FIELD(Vek::Ptr<AppDma::AppRxDmaControlSm>, appRxDmaControlSm)

 private:
  // SflowControlSm.cpp: start-up, the export layer and the tick.
  void handleInitialized();
  void handleAppDmaEnabled();
  void createPacketAccess();
  void doCreateApiAll();
  void doReceiverSetup();
  void doDestroyApiAll();
  void doRestartEverything();
  void handleSendSflowDatagrams();
  void handleTicker();
  void handleRunMode();
  void armTickerIfActive();

  // VrfSockets.cpp
  void handleLocalSflowVrfStatus();
  void handleSocketSettings(const L3::VrfName& vrf);

  // Samplers.cpp
  void handleRunIntfForSampler(Pexon::IntfId intf);
  void withdrawStaleRequests();
  void handleSamplingState();
  // The overload with an interface serves a change to one port, the one without serves a rebound
  // of the whole collection. The two forms of handlePamNamespace divide the work in the same way.
  void handleDevicePam(Pexon::IntfId intf);
  void handleDevicePam();
  void handleIntfConfig(Pexon::IntfId intf);
  void doAddOrDelSamplerSm(Pexon::IntfId intf);
  void doCreateDataSource(Pexon::IntfId intf);
  void createSamplerSm(Pexon::IntfId intf);
  void removeSamplerSm(Pexon::IntfId intf);
  // Returns string literals, so the caller has nothing to free and may keep the pointer.
  static const char* presence(bool present) { return present ? "exists" : "NULL"; }

  // Pollers.cpp
  void handleRunIntfForPoller(Pexon::IntfId intf);
  // Takes no interface, because the interval is one setting in the sFlow configuration and not one
  // for each port.
  void handlePollingInterval();
  void doResynchPollersAndSamplers();
  void doAddOrDelPollerSm(Pexon::IntfId intf);
  void removePollerSm(Pexon::IntfId intf);

  // PamNamespace.cpp
  void handlePamNamespace(Pexon::IntfId intf);
  void handlePamNamespace();

  // HardwareOutput.cpp
  void handleIntf(Pexon::IntfId intf);
  void handleHardwareOutputInterface();
  // Called at each change of its clock's time and once more when that clock is replaced.
  void updateHardwareOutputInterface();

  // Starts as true, so appDmaEnabled() reports true until appDmaEnabledIs() changes it.
  bool appDmaEnabled_ = true;
  /// Until start-up has finished. What start-up sets going it also sees through, so that nothing
  /// is done twice: the walk that it begins announces every port that it lists, and the export
  /// layer that it builds takes the send flag that the roll-up then sets.
  bool startingUp_ = true;
};

}  // namespace Sflow
