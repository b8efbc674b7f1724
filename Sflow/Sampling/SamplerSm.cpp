#include "Sflow/Sampling/SamplerSm.h"

#include "Sflow/Sampling/Interfaces.h"
#include "Sflow/Trace.h"

namespace Sflow {

Vek::Ptr<SamplerSm> SamplerSm::SamplerSmIs(Inputs inputs) {
  return Vek::make<SamplerSm>(std::move(inputs));
}

SamplerSm::SamplerSm(Inputs inputs) : Machine(std::move(inputs)) { handleInitialized(); }

void SamplerSm::handleInitialized() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SamplerSm::handleInitialized()");
  initializedIs(true);
  const auto made = Vek::make<Api::Sampler>(inputs_.intfName, inputs_.agent, inputs_.ds);
  made->doInstantiate();
  samplerIs(made);
  handleSampleRate();
  sampler()->backOffThresholdIs(0);
  doSetReceiverInSampler();
  ifIndexIs(findIfIndex(inputs_.ethIntfStatusDir, inputs_.intfName, inputs_.smCommonData));
}

void SamplerSm::handleSampleRate() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SamplerSm::handleSampleRate()");
  sampler()->rateIs(sflowHwStatus()->sampleRate());
}

void SamplerSm::doSetReceiverInSampler() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SamplerSm::doSetReceiverInSampler()");
  sampler()->receiverIs(inputs_.receiver);
}

void SamplerSm::doPrepareToDie() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SamplerSm::doPrepareToDie()");
  sampler()->doPrepareToDie();
}

}  // namespace Sflow
