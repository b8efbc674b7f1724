#pragma once

#include "Model/Sflow.h"
#include "Sflow/Api/Poller.h"
#include "Vek/Machine.h"

namespace Sflow {

struct PollerSmInputs {
  Pexon::IntfId intfName;
  Vek::Ptr<const Config> sflowConfig;
  Vek::Ptr<Status> sflowStatus;
  Vek::Ptr<Api::Agent> agent;
  Vek::Ptr<Api::DataSource> ds;
  Vek::Ptr<Api::Receiver> receiver;
  VEK_INPUT_NAMES(intfName, sflowConfig, sflowStatus, agent, ds, receiver)
};

/// Keeps one interface's library poller at the configured interval, attached while we send.
class PollerSm final : public Vek::Machine<PollerSmInputs> {
  struct VekSflowConfig : Vek::Reactor<const Config, PollerSm> {
    void onPollingInterval() override { owner().handlePollingInterval(); }
    void onRebound() override { owner().handlePollingInterval(); }
  };

 public:
  static Vek::Ptr<PollerSm> PollerSmIs(Inputs inputs);
  explicit PollerSm(Inputs inputs);

  /// Attaches the poller to the receiver while the status says to send, else detaches it.
  void doSetReceiverInPoller();

  /// Takes the poller out of the library. Unless the whole library agent goes as well, this must
  /// precede the machine's removal: the library calls back through a plain pointer.
  void doPrepareToDie();

  VEK_INPUT(VekSflowConfig, sflowConfig)
  VEK_FIELD(Vek::Ptr<Api::Poller>, poller)

 private:
  void handleInitialized();
  void handlePollingInterval();
};

}  // namespace Sflow
