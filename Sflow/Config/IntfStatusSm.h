#pragma once

#include "Model/Interface.h"
#include "Model/Sflow.h"
#include "Sflow/Api/MemberIntfToLagIntf.h"
#include "Vek/Machine.h"

namespace Sflow {

class ConfigSm;

struct EthIntfStatusSmInputs {
  Pexon::IntfId intfId;
  Vek::Ptr<const Interface::EthIntfStatus> intfStatus;
  Vek::Ptr<Status> sflowStatus;
  Vek::Ptr<const Config> sflowConfig;
  Vek::Ptr<HwConfig> sflowHwConfig;
  Vek::Ptr<MemberIntfToLagIntf> memberIntfToLagIntf;
  VEK_INPUT_NAMES(intfId, intfStatus, sflowStatus, sflowConfig, sflowHwConfig, memberIntfToLagIntf)
};

/// Decides whether one interface is sampled (its entry in the hardware's `runIntf`) and whether it
/// is polled (its entry in the status's `runIntfForPolling`). An entry is true or absent.
class EthIntfStatusSm : public Vek::Machine<EthIntfStatusSmInputs> {
  struct VekIntfStatus : Vek::Reactor<const Interface::EthIntfStatus, EthIntfStatusSm> {
    void onLinkStatus() override { owner().handleIntfStatusChange(); }
    void onForwardingModel() override { owner().handleIntfStatusChange(); }
    void onRebound() override { owner().handleIntfStatusChange(); }
  };

 public:
  static Vek::Ptr<EthIntfStatusSm> EthIntfStatusSmIs(Inputs inputs);
  explicit EthIntfStatusSm(Inputs inputs);

  Pexon::IntfId intfId() const { return inputs_.intfId; }
  VEK_INPUT(VekIntfStatus, intfStatus)

  void handleIntfStatusChange();

  /// Withdraws both entries. A machine that goes without this leaves them as they are.
  void doPrepareToDie();

 private:
  void handleInitialized();
};

struct LagIntfStatusSmInputs : EthIntfStatusSmInputs {
  Vek::Ptr<const Interface::EthLagIntfStatus> lagIntfStatus;
  /// The machine's owner.
  ConfigSm* configSm;
  VEK_INPUT_NAMES(intfId, intfStatus, sflowStatus, sflowConfig, sflowHwConfig, memberIntfToLagIntf,
                  lagIntfStatus)
};

/// Decides for a LAG as for a port, and follows its members into the membership map. Their entries
/// there outlive the machine.
class LagIntfStatusSm final : public EthIntfStatusSm {
  struct VekLagIntfStatus : Vek::Reactor<const Interface::EthLagIntfStatus, LagIntfStatusSm> {
    void onMember(Pexon::IntfId member) override {
      owner().handleLagMemberIntfStatusChange(member);
    }
    void onRebound() override { owner().handleLagMemberIntfStatusChange(); }
  };

 public:
  using Inputs = LagIntfStatusSmInputs;

  static Vek::Ptr<LagIntfStatusSm> LagIntfStatusSmIs(const Inputs& inputs);
  explicit LagIntfStatusSm(const Inputs& inputs);

  Inputs inputs() const { return {inputs_, lagIntfStatus(), configSm_}; }
  VEK_WATCHED(VekLagIntfStatus, lagIntfStatus)

 private:
  void handleInitialized();
  void handleLagMemberIntfStatusChange();
  void handleLagMemberIntfStatusChange(Pexon::IntfId member);

  ConfigSm* configSm_;
};

}  // namespace Sflow
