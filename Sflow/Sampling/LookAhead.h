#pragma once

#include "Sflow/Sampling/SampledFrame.h"
#include "Sflow/Sampling/SamplerSm.h"

namespace Sflow {

using BatchRoutes = std::array<RoutesAhead, Pexon::FrameBatch::capacity>;

/// Brings into the cache the table entries that the samples of a batch are going to need.
///
/// A routed frame needs a dozen entries of tables far larger than the cache, most of them found
/// through the one before. Fetched frame by frame, they cost more than all else together; here each
/// link of the chain is fetched for the whole batch at once. It changes nothing and traces nothing,
/// so it may guess: a wrong guess costs only time. What it finds of the routes, it leaves in
/// `found`, by slot, which spares each frame a second search.
void lookAhead(const SamplerSmInputs& inputs, const Pexon::Pam& batch, BatchRoutes& found);

}  // namespace Sflow
