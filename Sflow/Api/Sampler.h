#pragma once

#include "Sflow/Api/IntfReporter.h"

namespace Sflow::Api {

/// An interface's flow sampler in the encoder, where its settings live.
class Sampler final : public IntfReporter {
 public:
  using IntfReporter::IntfReporter;

  void doInstantiate();
  void doPrepareToDie();
  _SFLSampler* sampler() const { return sampler_; }

  void receiverIs(const Vek::Ptr<Receiver>& receiver);
  U32 rate() const;
  void rateIs(U32 rate);
  U32 maxHeaderSize() const;
  void maxHeaderSizeIs(U32 size);
  U32 backOffThreshold() const;
  void backOffThresholdIs(U32 threshold);
  void doResetFlowSeqNo();

  /// Fills in the sample pool and encodes the sample, which may send a datagram.
  void doWriteSample(_SFLFlow_sample* sample);

  /// The sum of the rate over all samples written. It wraps.
  VEK_FIELD(U32, samplePool)
  void samplePoolInc(U32 amount) { samplePool_ += amount; }

 private:
  _SFLSampler* sampler_ = nullptr;
};

}  // namespace Sflow::Api
