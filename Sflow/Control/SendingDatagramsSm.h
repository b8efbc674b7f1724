#pragma once

#include "Model/Sflow.h"
#include "Vek/Machine.h"

namespace Sflow {

struct SendingDatagramsSmInputs {
  Vek::Ptr<Status> sflowStatus;
};

/// Rolls the VRFs' `sendSflowDatagrams` and `sendingSflowDatagrams` up into the status-wide flags
/// of the same names, each set while any VRF has it. When the machine goes, both end up clear.
class SendingDatagramsSm final : public Vek::Machine<SendingDatagramsSmInputs> {
  struct VekSflowStatus : Vek::Reactor<Status, SendingDatagramsSm> {
    void onSflowVrfStatus(const L3::VrfName& vrf) override {
      owner().localSflowVrfStatus_.follow(notifier()->sflowVrfStatus(), vrf);
    }
    void onRebound() override { owner().localSflowVrfStatus_.follow(notifier()->sflowVrfStatus()); }
  };

  struct VekLocalSflowVrfStatus
      : Vek::EntryReactor<const SflowVrfStatus, SendingDatagramsSm, &SflowVrfStatus::vrfName> {
    void onSendSflowDatagrams() override { handleSendSflowDatagrams(); }
    void onSendingSflowDatagrams() override { handleSendingSflowDatagrams(); }
    void onRebound() override {
      handleSendingSflowDatagrams();
      handleSendSflowDatagrams();
    }

    void handleInitialized() override;
    void handleSendSflowDatagrams();
    void handleSendingSflowDatagrams();
    void handleDelete() override;
  };

 public:
  static Vek::Ptr<SendingDatagramsSm> SendingDatagramsSmIs(const Vek::Ptr<Status>& sflowStatus);
  explicit SendingDatagramsSm(Inputs inputs);

  VEK_INPUT(VekSflowStatus, sflowStatus)
  /// The VRFs that have each flag set.
  VEK_TABLE(L3::VrfName, bool, vrfSendingDatagram)
  VEK_TABLE(L3::VrfName, bool, vrfSendDatagram)
  VEK_REACTORS(VekLocalSflowVrfStatus, localSflowVrfStatus)

 private:
  void rollUpSend(const L3::VrfName& vrf, bool send);
  void rollUpSending(const L3::VrfName& vrf, bool sending);
};

inline constexpr auto& sendingDatagramsSmFactory = SendingDatagramsSm::SendingDatagramsSmIs;

}  // namespace Sflow
