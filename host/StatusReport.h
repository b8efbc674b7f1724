#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Model/Sflow.h"

namespace Host {

/// What the agent has published, as the reply to `status`.
nlohmann::ordered_json statusReport(const Sflow::Status& status, const Sflow::HwConfig& hwConfig);

/// The same report as one line of JSON. Short of memory it raises std::bad_alloc, and never ends
/// the process.
std::string statusLine(const Sflow::Status& status, const Sflow::HwConfig& hwConfig);

}  // namespace Host
