#pragma once

#include "Model/Ip.h"
#include "Model/Sflow.h"
#include "PacketAccess/AppDma.h"
#include "PacketAccess/DeviceIntfStatus.h"
#include "PacketAccess/EthDevPam.h"
#include "Sflow/Api/Sampler.h"
#include "Sflow/RunMode.h"
#include "Sflow/Sampling/AllBgpRouteInfoStatus.h"
#include "Sflow/Sampling/AllSimulators.h"
#include "Sflow/Sampling/SmCommonData.h"
#include "Simulators/BridgingSimulator.h"
#include "Vek/Dir.h"
#include "Vek/Machine.h"

namespace Sflow {

struct RoutesAhead;
struct SampledFrame;

struct SamplerSmInputs {
  Pexon::IntfId intfName;
  Vek::Ptr<const Interface::EthIntfStatusDir> ethIntfStatusDir;
  /// Held, not watched: nothing here depends on it, and each port's coming or going would be told
  /// to every other port's machine.
  Vek::Ptr<Interface::DeviceIntfStatusDir> deviceIntfStatusDir;
  Vek::Ptr<const HwStatus> sflowHwStatus;
  Vek::Ptr<const Config> sflowConfig;
  Vek::Ptr<Bridging::BridgingSimulator> bridgingSim;
  Vek::Ptr<AllRoutingSimulator> allRoutingSim;
  Vek::Ptr<AllTunnelSimulator> allTunnelSim;
  Vek::Ptr<AllBgpRouteInfoStatus> allBgpRouteInfoStatus;
  Vek::Ptr<const Vek::Dir> bgpAttrInfoStatusDir;
  Vek::Ptr<const Vek::Dir> bgpExportStatusDir;
  Vek::Ptr<const Vek::Dir> bgpExportStatus6Dir;
  Vek::Ptr<Api::Agent> agent;
  Vek::Ptr<Api::DataSource> ds;
  Vek::Ptr<Api::Receiver> receiver;
  Vek::Ptr<const Pexon::EthDevPam> pam;
  Vek::Ptr<Status> sflowStatus;
  Vek::Ptr<SmCommonData> smCommonData;
  Vek::Ptr<Routing6::Routing6Simulator> routing6Sim;
  Vek::Ptr<const Ip::Status> ipStatus;
  Vek::Ptr<const Ip6::Status> ip6Status;
  Vek::Ptr<const RunModeContainer> runModeContainer;
  Vek::Ptr<Routing::Fhrp::VirtualRouterMacStatus> vrMacStatus;
  Vek::Ptr<AppDma::RxPackets> appDmaRxPackets;

  VEK_INPUT_NAMES(intfName, ethIntfStatusDir, deviceIntfStatusDir, sflowHwStatus, sflowConfig,
                  bridgingSim, allRoutingSim, allTunnelSim, allBgpRouteInfoStatus,
                  bgpAttrInfoStatusDir, bgpExportStatusDir, bgpExportStatus6Dir, agent, ds,
                  receiver, pam, sflowStatus, smCommonData, routing6Sim, ipStatus, ip6Status,
                  runModeContainer, vrMacStatus, appDmaRxPackets)
};

/// Turns one interface's sampled frames into flow samples, and keeps its library sampler at the
/// rate that the hardware reports.
class SamplerSm final : public Vek::Machine<SamplerSmInputs> {
  struct VekSflowHwStatus : Vek::Reactor<const HwStatus, SamplerSm> {
    void onSampleRate() override { owner().handleSampleRate(); }
    void onRebound() override { owner().handleSampleRate(); }
  };

  struct VekPam : Vek::Reactor<const Pexon::EthDevPam, SamplerSm> {
    void onReadableCount() override { owner().handlePamReadable(); }
    void onRebound() override { owner().handlePamReadable(); }
  };

 public:
  static Vek::Ptr<SamplerSm> SamplerSmIs(Inputs inputs);
  explicit SamplerSm(Inputs inputs);

  VEK_INPUT(VekSflowHwStatus, sflowHwStatus)
  VEK_INPUT(VekPam, pam)
  VEK_FIELD(Vek::Ptr<Api::Sampler>, sampler)
  /// As it was at start-up.
  VEK_FIELD(U32, ifIndex)
  SflowRunMode runMode() const { return runModeOf(inputs_.runModeContainer); }

  /// Takes the sampler out of the library, which the machine's destruction does not do.
  void doPrepareToDie();

  /// Returns whether the frame became a flow sample. `ahead` is what lookAhead() found of it.
  bool doRxOnePkt(const Vek::Ptr<Pexon::Pkt>& pkt, const RoutesAhead& ahead);

 private:
  void handleInitialized();
  void handleSampleRate();
  void doSetReceiverInSampler();

  void handlePamReadable();
  bool isRoutedPkt(const SampledFrame& frame) const;
  void writeSample(const SampledFrame& frame);
};

}  // namespace Sflow
