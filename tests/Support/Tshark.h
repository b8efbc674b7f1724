#pragma once

#include <map>
#include <string>

#include "tests/Support/Datagram.h"

namespace Testing {

/// By tshark's name for a field, such as "sflow_245.agent": its values in one datagram, in order
/// and joined by commas. A field that does not occur has the empty text.
using TsharkFields = std::map<std::string, std::string>;

/// Has tshark decode the datagrams, and returns the named fields of each. Throws when tshark
/// cannot be run or does not know a field.
std::vector<TsharkFields> decodeWithTshark(const std::vector<Bytes>& datagrams,
                                           const std::vector<std::string>& fields);

}  // namespace Testing
