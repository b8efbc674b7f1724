#pragma once

#include <string>
#include <string_view>

#include "Vek/Types.h"

namespace Fuzz {

/// The state file of a switch with something of everything, which samples every frame and sends to
/// one collector of each family. EthernetN has the ifIndex N, for N from 1 to `ethernetPorts`.
extern const std::string_view richState;
inline constexpr U32 ethernetPorts = 10;

/// A pcap file of frames that this switch bridges and routes.
std::string richCapture();

}  // namespace Fuzz
