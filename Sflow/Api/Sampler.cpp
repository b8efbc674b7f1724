/*
 * Relays an interface's sampling settings to its flow sampler in the encoder, and keeps the
 * running sample pool that goes out with each flow sample. doInstantiate() obtains the encoder's
 * sampler, through which the other operations work until doPrepareToDie() removes it. A sample
 * passes through doWriteSample(), which completes it and has it encoded.
 */
#include "Sflow/Api/Sampler.h"

#include "Sflow/Trace.h"

namespace Sflow::Api {

void Sampler::doInstantiate() {
  VEK_TRACE(Trace::api, 3, "sfl_agent_addSampler( " << registrationText());
  sampler_ = sfl_agent_addSampler(agent_->agent(), dataSource_->dsi());
}

void Sampler::doPrepareToDie() {
  VEK_TRACE(Trace::api, 3, "sfl_agent_removeSampler( " << registrationText());
  // The member is null before the removal starts, while the old pointer still supplies the id to
  // look up.
  sfl_agent_removeSampler(agent_->agent(), &std::exchange(sampler_, nullptr)->id());
}

void Sampler::receiverIs(const Vek::Ptr<Receiver>& receiver) {
  VEK_TRACE(Trace::api, 3, "sfl_sampler_set_sFlowFsReceiver( " << receiverText(receiver));
  // A null receiver is passed as index 0.
  sfl_sampler_set_sFlowFsReceiver(sampler_, indexOf(receiver));
  receiver_ = receiver;
}

U32 Sampler::rate() const {
  VEK_TRACE(Trace::api, 3, "sfl_sampler_get_sFlowFsPacketSamplingRate( " << intfId_ << " )");
  return sfl_sampler_get_sFlowFsPacketSamplingRate(sampler_);
}

void Sampler::rateIs(U32 rate) {
  VEK_TRACE(Trace::api, 3,
            "sfl_sampler_set_sFlowFsPacketSamplingRate( " << intfId_ << ", " << rate << " )");
  sfl_sampler_set_sFlowFsPacketSamplingRate(sampler_, rate);
}

U32 Sampler::maxHeaderSize() const {
  VEK_TRACE(Trace::api, 3, "sfl_sampler_get_sFlowFsMaximumHeaderSize( " << intfId_ << " )");
  return sfl_sampler_get_sFlowFsMaximumHeaderSize(sampler_);
}

void Sampler::maxHeaderSizeIs(U32 size) {
  VEK_TRACE(Trace::api, 3,
            "sfl_sampler_set_sFlowFsMaximumHeaderSize( " << intfId_ << ", " << size << " )");
  sfl_sampler_set_sFlowFsMaximumHeaderSize(sampler_, size);
}

U32 Sampler::backOffThreshold() const {
  VEK_TRACE(Trace::api, 3, "sfl_sampler_get_backoffThreshold( " << intfId_ << " )");
  return sfl_sampler_get_backoffThreshold(sampler_);
}

void Sampler::backOffThresholdIs(U32 threshold) {
  VEK_TRACE(Trace::api, 3,
            "sfl_sampler_set_backoffThreshold( " << intfId_ << ", " << threshold << " )");
  sfl_sampler_set_backoffThreshold(sampler_, threshold);
}

void Sampler::doResetFlowSeqNo() {
  VEK_TRACE(Trace::api, 3, "sfl_sampler_resetFlowSeqNo( " << intfId_ << " )");
  sfl_sampler_resetFlowSeqNo(sampler_);
}

void Sampler::doWriteSample(_SFLFlow_sample* sample) {
  VEK_TRACE(Trace::api, 9, "sfl_sampler_writeFlowSample( " << intfId_ << " )");
  // The pool grows before it is copied, so a sample's own share is included: from 0 at a rate of
  // 1000, three samples carry 1000, 2000 and 3000. The rate is read anew for each sample, so a
  // change counts from the next one on.
  samplePoolInc(rate());
  sample->samplePool = samplePool();
  sfl_sampler_writeFlowSample(sampler_, sample);
}

}  // namespace Sflow::Api
