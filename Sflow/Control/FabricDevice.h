#pragma once

// Requests to the switching fabric's driver. Each opens the device, sends one text and closes it
// again, and returns a line that says how that went. Nothing is retried.

#include <string>

#include "Vek/Types.h"

namespace Sflow::FabricDevice {

/// Tells the fabric which ifIndex to put into the trailer of frames that leave by a device.
std::string announceIfIndex(const std::string& deviceName, U32 ifIndex);

/// Tells the fabric whether sampled frames are to show their rewritten DSCP.
std::string requestDscpRewrite(bool rewrite);

}  // namespace Sflow::FabricDevice
