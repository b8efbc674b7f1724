#pragma once

#include "Model/Redundancy.h"
#include "Sflow/RunMode.h"
#include "Vek/Machine.h"

namespace Sflow::CAgent {

struct RedundancyStatusSmInputs {
  Vek::Ptr<const Redundancy::RedundancyStatus> redundancyStatus;
  Vek::Ptr<RunModeContainer> runModeContainer;

  bool operator==(const RedundancyStatusSmInputs&) const = default;
};

/// Derives the run mode from the redundancy status. The agent is active unless redundancy is
/// stateful; then it follows its supervisor, and takes over in a switchover once the critical
/// services are up. Without a redundancy status the run mode stays as it is.
class RedundancyStatusSm final : public Vek::Machine<RedundancyStatusSmInputs> {
  struct VekRedundancyStatus
      : Vek::Reactor<const Redundancy::RedundancyStatus, RedundancyStatusSm> {
    void onProtocol() override { owner().handleRedundancyStatus(); }
    void onMode() override { owner().handleRedundancyStatus(); }
    void onSwitchoverStage(const Vek::String8& stage) override {
      owner().handleRedundancyStatus(stage);
    }
    void onRebound() override { owner().handleRedundancyStatus(); }
  };

 public:
  static Vek::Ptr<RedundancyStatusSm> RedundancyStatusSmIs(Inputs inputs);
  explicit RedundancyStatusSm(Inputs inputs);

  VEK_INPUT(VekRedundancyStatus, redundancyStatus)

 private:
  void handleInitialized();
  void handleRedundancyStatus();
  void handleRedundancyStatus(const Vek::String8& stage);
};

}  // namespace Sflow::CAgent
