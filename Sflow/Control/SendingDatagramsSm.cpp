/*
 * Keeps two tables of VRFs, one for each flag, and derives each status-wide flag from whether its
 * table is empty. A reactor for each VRF reports the flags when the VRF is first followed, when
 * one changes and when the VRF goes. Each report updates the table first and then rewrites the
 * status flag from it.
 */
#include "Sflow/Control/SendingDatagramsSm.h"

#include "Sflow/Trace.h"

namespace Sflow {

Vek::Ptr<SendingDatagramsSm> SendingDatagramsSm::SendingDatagramsSmIs(
    const Vek::Ptr<Status>& sflowStatus) {
  return Vek::make<SendingDatagramsSm>(Inputs{sflowStatus});
}

SendingDatagramsSm::SendingDatagramsSm(Inputs inputs) : Machine(std::move(inputs)) {
  if (sflowStatus()) localSflowVrfStatus_.follow(sflowStatus()->sflowVrfStatus());
}

void SendingDatagramsSm::rollUpSend(const L3::VrfName& vrf, bool send) {
  if (send) {
    vrfSendDatagramIs(vrf, true);
  } else {
    // A cleared flag is an absent entry, not a stored false, which lets empty() answer for all
    // VRFs. With two VRFs set, clearing one leaves an entry and the status flag stays true;
    // clearing the other makes it false.
    vrfSendDatagramDel(vrf);
  }
  if (sflowStatus()) sflowStatus()->sendSflowDatagramsIs(!vrfSendDatagram().empty());
}

void SendingDatagramsSm::rollUpSending(const L3::VrfName& vrf, bool sending) {
  if (sending) {
    vrfSendingDatagramIs(vrf, true);
  } else {
    vrfSendingDatagramDel(vrf);
  }
  if (sflowStatus()) sflowStatus()->sendingSflowDatagramsIs(!vrfSendingDatagram().empty());
}

void SendingDatagramsSm::VekLocalSflowVrfStatus::handleInitialized() {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SendingDatagramsSm::VekLocalSflowVrfStatus::handleInitialized()" << " for "
                                                                                          << key());
  // A VRF may have its flags set already when it is first followed, and no change would then
  // report them.
  handleSendSflowDatagrams();
  handleSendingSflowDatagrams();
}

void SendingDatagramsSm::VekLocalSflowVrfStatus::handleSendSflowDatagrams() {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SendingDatagramsSm::VekLocalSflowVrfStatus::handleSendSflowDatagrams()"
                << " for " << key());
  owner().rollUpSend(key(), notifier()->sendSflowDatagrams());
}

void SendingDatagramsSm::VekLocalSflowVrfStatus::handleSendingSflowDatagrams() {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SendingDatagramsSm::VekLocalSflowVrfStatus::handleSendingSflowDatagrams()"
                << " for " << key());
  owner().rollUpSending(key(), notifier()->sendingSflowDatagrams());
}

void SendingDatagramsSm::VekLocalSflowVrfStatus::handleDelete() {
  VEK_TRACE(
      Trace::sm, 8,
      "void Sflow::SendingDatagramsSm::VekLocalSflowVrfStatus::handleDelete()" << " for " << key());
  // A removed VRF counts as having cleared both flags; otherwise its entries would keep the
  // status-wide flags set.
  owner().rollUpSending(key(), false);
  owner().rollUpSend(key(), false);
}

}  // namespace Sflow
