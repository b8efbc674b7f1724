/*
 * Relays an interface's polling settings to its counter poller in the encoder, and hands the
 * encoder's callback over to the data source. pollerFactory() registers the new object before
 * returning it. The getters and setters then work through the pointer obtained there, until
 * doPrepareToDie() gives it up.
 */
#include "Sflow/Api/Poller.h"

#include "Sflow/Trace.h"

namespace Sflow::Api {

void counterCallback(void* context, _SFLPoller* /*poller*/, _SFLCounters_sample* /*sample*/) {
  auto* poller = static_cast<Poller*>(context);
  VEK_TRACE(Trace::api, 9, "counterCallback( " << poller->name() << " )");
  poller->dataSource()->doWriteCountersSample(poller);
}

Vek::Ptr<Poller> pollerFactory(Pexon::IntfId intfId, const Vek::Ptr<Agent>& agent,
                               const Vek::Ptr<DataSource>& dataSource) {
  auto poller = Vek::make<Poller>(intfId, agent, dataSource);
  poller->doInstantiate();
  return poller;
}

void Poller::doInstantiate() {
  poller_ = sfl_agent_addPoller(agent_->agent(), dataSource_->dsi(), this, counterCallback);
  VEK_TRACE(Trace::api, 3, "sfl_agent_addPoller( " << registrationText() << " " << &poller_->id());
}

void Poller::doPrepareToDie() {
  VEK_TRACE(Trace::api, 3, "sfl_agent_removePoller( " << registrationText());
  // exchange() yields the old pointer, whose id names the poller to remove, and leaves poller_
  // null so that it does not outlive the registration.
  sfl_agent_removePoller(agent_->agent(), &std::exchange(poller_, nullptr)->id());
}

void Poller::receiverIs(const Vek::Ptr<Receiver>& receiver) {
  VEK_TRACE(Trace::api, 3, "sfl_poller_set_sFlowCpReceiver( " << receiverText(receiver));
  // The encoder knows a receiver by index only, 0 standing for none; receiver_ holds the object
  // itself.
  sfl_poller_set_sFlowCpReceiver(poller_, indexOf(receiver));
  receiver_ = receiver;
}

U32 Poller::interval() const {
  VEK_TRACE(Trace::api, 3, "sfl_poller_get_sFlowCpInterval( " << intfId_ << " )");
  return sfl_poller_get_sFlowCpInterval(poller_);
}

void Poller::intervalIs(U32 seconds) {
  VEK_TRACE(Trace::api, 3,
            "sfl_poller_set_sFlowCpInterval( " << intfId_ << ", " << seconds << " )");
  sfl_poller_set_sFlowCpInterval(poller_, seconds);
}

void Poller::doResetCountersSeqNo() {
  VEK_TRACE(Trace::api, 3, "sfl_poller_resetCountersSeqNo( " << intfId_ << " )");
  sfl_poller_resetCountersSeqNo(poller_);
}

}  // namespace Sflow::Api
