#pragma once

#include "Sflow/Sampling/SamplerSm.h"

namespace Sflow {

/// Brings into the cache the table entries that the samples of a batch are going to need.
///
/// A routed frame needs a dozen entries of tables far larger than the cache, most of them found
/// through the one before. Fetched frame by frame, they cost more than all else together; here each
/// link of the chain is fetched for the whole batch at once. It changes nothing and traces nothing,
/// so it may guess: a wrong guess costs only time.
void lookAhead(const SamplerSmInputs& inputs, const Pexon::Pam& batch);

}  // namespace Sflow
