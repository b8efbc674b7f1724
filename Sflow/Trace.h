#pragma once

#include "Vek/Trace.h"

/// The plug-in's trace handles. Level 8 is a handler's entry; 9 is per sample, datagram and tick.
namespace Sflow::Trace {

/// The export layer.
inline Vek::TraceHandle api("SflowApi");
/// The sampling, control and configuration machines.
inline Vek::TraceHandle sm("SflowSm");
/// The creator and the managers.
inline Vek::TraceHandle agent("SflowAgent");
/// The agent entity and its redundancy machine.
inline Vek::TraceHandle cAgent("SflowCAgent");

}  // namespace Sflow::Trace
