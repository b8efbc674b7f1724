#pragma once

#include <cstdint>
#include <string>

using U8 = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;
using U64 = std::uint64_t;
using S32 = std::int32_t;
using S64 = std::int64_t;

namespace Vek {

/// The name of an entity or of a directory entry.
using Name = std::string;

/// A text of bytes.
using String8 = std::string;

/// A time or a duration.
using Seconds = double;

}  // namespace Vek
