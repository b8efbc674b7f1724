#pragma once

#include "host/Switch.h"

namespace Testing {

/// What a VRF's tables say of an address, without their ids, such as
/// "10.0.0.0/8 bgp via 10.1.0.2 Vlan10 {10.1.0.2 path 1 2 (3 4) communities 5 pref 100}".
std::string routeText(const Host::Models& models, const std::string& vrf, std::string_view address);

/// All that the models hold, without ids. The tables that cannot be walked give their size and
/// what they say of the addresses.
std::string modelText(const Host::Models& models, const std::vector<std::string>& addresses);

}  // namespace Testing
