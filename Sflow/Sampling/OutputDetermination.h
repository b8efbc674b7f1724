#pragma once

// Where the switch sent a sampled frame, found by simulating its forwarding.

#include "Sflow/Sampling/SampledFrame.h"
#include "Sflow/Sampling/SamplerSm.h"

namespace Sflow {

/// The values of a flow sample's output that are not an ifIndex.
namespace Output {
inline constexpr U32 unknown = 0;
inline constexpr U32 internal = 0x3fffffff;
inline constexpr U32 dropped = 0x40000100;
/// To this is added the number of interfaces.
inline constexpr U32 multiple = 0x80000000;
}  // namespace Output

struct SimulatedOutput {
  U32 output = Output::unknown;
  U16 outVlan = 0;
};

/// Whether anything that is to be reported of a frame takes doOutputDetermination().
bool needsOutputDetermination(const SamplerSmInputs& inputs, bool hasHwOutput);

/// Routes a frame that is addressed to the router and bridges any other. For a routed frame it may
/// add the router and gateway elements to the sample.
SimulatedOutput doOutputDetermination(const SamplerSmInputs& inputs, const SampledFrame& frame,
                                      FlowSample& sample);

/// The interface on which a port's frames are routed; empty when that depends on the frame.
Pexon::IntfId getL3IntfId(const Vek::Ptr<const Bridging::Config>& brConfig, Pexon::IntfId intf);

/// The output value of a bridging result.
U32 doGetOutputIntf(const Bridging::BridgingOutput& out,
                    const Vek::Ptr<const Interface::EthIntfStatusDir>& ethIntfStatusDir,
                    const Vek::Ptr<SmCommonData>& smCommonData);

}  // namespace Sflow
