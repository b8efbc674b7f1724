/*
 * Registers a receiver with the agent's encoder on construction and then relays its settings, so
 * that the getters report what the encoder holds. The agent's receiver count supplies the index by
 * which samplers and pollers later name this receiver.
 */
#include "Sflow/Api/Receiver.h"

#include "Sflow/Trace.h"

namespace Sflow::Api {

Receiver::Receiver(const Vek::Name& name, Vek::Ptr<Agent> agent)
    : Entity(name), agent_(std::move(agent)) {
  doInstantiate();
}

void Receiver::doInstantiate() {
  // The count is read before it is raised: at 1, this receiver becomes 1 and the next one 2. The
  // encoder is not asked for the index, so each receiver added must raise the count once.
  id_ = agent_->rxrNum();
  agent_->rxrNumInc(1);
  VEK_TRACE(Trace::api, 3,
            "sfl_agent_addReceiver( " << agent_->name() << " ) - " << name() << " = " << id_);
  receiver_ = sfl_agent_addReceiver(agent_->agent());
}

Vek::String8 Receiver::owner() const {
  VEK_TRACE(Trace::api, 3, "sfl_receiver_get_sFlowRcvrOwner");
  const char* text = sfl_receiver_get_sFlowRcvrOwner(receiver_);
  // A String8 cannot be made from a null pointer, so an owner that is not set reads as empty.
  return text ? text : "";
}

void Receiver::ownerIs(const Vek::String8& owner) {
  VEK_TRACE(Trace::api, 3, "sfl_receiver_set_sFlowRcvrOwner( " << name() << ", " << owner << " )");
  // The member is assigned first because the encoder keeps the pointer, and `owner` may be gone
  // after the call.
  ownerStr_ = owner;
  sfl_receiver_set_sFlowRcvrOwner(receiver_, ownerStr_.c_str());
}

U32 Receiver::timeout() const {
  VEK_TRACE(Trace::api, 3, "sfl_receiver_get_sFlowRcvrTimeout");
  return sfl_receiver_get_sFlowRcvrTimeout(receiver_);
}

void Receiver::timeoutIs(U32 seconds) {
  VEK_TRACE(Trace::api, 3,
            "sfl_receiver_set_sFlowRcvrTimeout( " << name() << ", " << seconds << " )");
  sfl_receiver_set_sFlowRcvrTimeout(receiver_, seconds);
}

U32 Receiver::maxDatagram() const {
  VEK_TRACE(Trace::api, 3, "sfl_receiver_get_sFlowRcvrMaximumDatagramSize( " << name() << " )");
  return sfl_receiver_get_sFlowRcvrMaximumDatagramSize(receiver_);
}

void Receiver::maxDatagramIs(U32 size) {
  VEK_TRACE(Trace::api, 3,
            "sfl_receiver_set_sFlowRcvrMaximumDatagramSize( " << name() << ", " << size << " )");
  sfl_receiver_set_sFlowRcvrMaximumDatagramSize(receiver_, size);
}

U32 Receiver::sequenceNum() const {
  VEK_TRACE(Trace::api, 3, "receiver_->sampleCollector.packetSeqNo for " << name());
  return receiver_->packetSeqNo;
}

void Receiver::sequenceNumIs(U32 number) {
  VEK_TRACE(Trace::api, 3,
            " receiver_->sampleCollector.packetSeqNo = " << number << " for " << name());
  receiver_->packetSeqNo = number;
}

}  // namespace Sflow::Api
