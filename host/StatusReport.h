#pragma once

#include <nlohmann/json_fwd.hpp>

#include "Model/Sflow.h"

namespace Host {

/// What the agent has published, as the reply to `status`.
nlohmann::ordered_json statusReport(const Sflow::Status& status, const Sflow::HwConfig& hwConfig);

}  // namespace Host
