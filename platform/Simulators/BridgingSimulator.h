#pragma once

#include <optional>

#include "Model/Bridging.h"
#include "Model/Interface.h"
#include "Vek/Machine.h"

namespace Bridging {

struct BridgingInput {
  Pexon::EthAddr srcMac;
  Pexon::EthAddr dstMac;
  Pexon::IntfId inIntf;
  U16 inVlan = 0;
  bool inIsRoutedPort = false;
  /// The next hop's interface for a frame that has been routed, else empty.
  Pexon::IntfId outIntf;
  U16 outVlan = 0;
  bool outIsRoutedPort = false;
  /// All that matters of the router's set of virtual MAC addresses: whether `dstMac` is in it.
  bool virtualMac = false;

  void virtualMacIs(const Pexon::EthAddr& address, bool value) {
    if (address == dstMac) virtualMac = value;
  }
};

/// A set of output interfaces, in constant space: a sample names a port only when it is the only
/// one.
struct IntfSet {
  bool cpu = false;
  U32 ports = 0;
  /// One of the ports.
  Pexon::IntfId port;

  static IntfSet of(Pexon::IntfId intf) {
    return intf == Pexon::IntfId::cpu() ? IntfSet{.cpu = true} : IntfSet{.ports = 1, .port = intf};
  }

  U32 size() const { return ports + (cpu ? 1 : 0); }
  bool empty() const { return size() == 0; }
};

enum class DropReason : U8 { noOutputVlan, inputNotForwarding, outputIsInput };

struct BridgingOutput {
  bool dstIsFabric = false;
  bool dstIsMulticast = false;
  IntfSet destIntf;
  std::optional<DropReason> dropReason;
};

/// Works out by which ports a frame leaves. It sees every change of its inputs at once.
class BridgingSimulator final : public Vek::Entity {
  struct VekBridgingConfig : Vek::Reactor<const Config, BridgingSimulator> {
    void onSwitchIntfConfig(Pexon::IntfId) override { owner().handlePortChange(); }
  };

  struct VekTopoConfig : Vek::Reactor<const Topology::Config, BridgingSimulator> {
    void onBlocked(Pexon::IntfId) override { owner().handlePortChange(); }
  };

  struct VekEthIntfStatusDir : Vek::Reactor<const Interface::EthIntfStatusDir, BridgingSimulator> {
    void onIntfStatus(Pexon::IntfId intf) override {
      owner().intfStatus_.follow(notifier()->intfStatus(), intf);
      owner().handlePortChange();
    }
  };

  struct VekIntfStatus : Vek::EntryReactor<const Interface::EthIntfStatus, BridgingSimulator,
                                           &Interface::EthIntfStatus::intfId> {
    void onLinkStatus() override { owner().handlePortChange(); }
    void onForwardingModel() override { owner().handlePortChange(); }
  };

 public:
  struct Inputs {
    Vek::Ptr<const Config> bridgingConfig;
    Vek::Ptr<const Plenk::Bridging::Status> plenkBridgingStatus;
    Vek::Ptr<const Interface::EthIntfStatusDir> ethIntfStatusDir;
    Vek::Ptr<const Topology::Config> topoConfig;
  };

  static Vek::Ptr<BridgingSimulator> BridgingSimulatorIs(
      const Vek::Name& name, const Vek::Ptr<const Config>& bridgingConfig,
      const Vek::Ptr<const Plenk::Bridging::Status>& plenkBridgingStatus,
      const Vek::Ptr<const Interface::EthIntfStatusDir>& ethIntfStatusDir,
      const Vek::Ptr<const Topology::Config>& topoConfig);
  BridgingSimulator(const Vek::Name& name, const Inputs& inputs);

  const Vek::Ptr<const Config>& bridgingConfig() const { return bridgingConfig_.get(); }

  /// Needs the configuration, the ports and the topology; the MAC table may be missing. It
  /// allocates nothing.
  BridgingOutput bridge(const BridgingInput& input);

  /// Announces a bridge(), so that the cache misses of several look-ups overlap.
  void prefetch(U16 outVlan, const Pexon::EthAddr& dstMac) const {
    plenkBridgingStatus_->host().prefetch({outVlan, dstMac});
  }

 private:
  /// The ports that forward a VLAN, as they were at one generation. Two of them are enough to name
  /// the only port besides a frame's own.
  struct FloodSet {
    U64 generation = 0;
    U32 ports = 0;
    std::array<Pexon::IntfId, 2> first;
  };

  void handlePortChange() { ++generation_; }
  bool forwards(Pexon::IntfId port, U16 vlan) const;
  const FloodSet& floodSet(U16 vlan);

  Vek::Input<VekBridgingConfig> bridgingConfig_;
  Vek::Ptr<const Plenk::Bridging::Status> plenkBridgingStatus_;
  Vek::Input<VekEthIntfStatusDir> ethIntfStatusDir_;
  Vek::Input<VekTopoConfig> topoConfig_;

  /// Counts the changes of ports, so that a VLAN's ports are walked once after each and not for
  /// every flooded frame.
  U64 generation_ = 1;
  std::array<FloodSet, VlanIdOrNone::max + 1> floodSets_;
  Vek::ReactorCollection<VekIntfStatus> intfStatus_{*this, "intfStatus"};
};

}  // namespace Bridging
