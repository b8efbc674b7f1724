/*
 * Converts interface names to the packed word of an IntfId and back. Both directions use one
 * table, whose index is the kind and whose prefixes hold no digits, so the first digit ends the
 * prefix.
 */
#include "Pexon/IntfId.h"

#include <algorithm>
#include <array>

namespace Pexon {
namespace {

struct Spelling {
  std::string_view prefix;
  int maxNumbers;
};

/// In the order of IntfId::Kind.
constexpr std::array<Spelling, 7> spellings = {{{"", 0},
                                                {"Cpu", 0},
                                                {"Ethernet", 3},
                                                {"Loopback", 1},
                                                {"Management", 1},
                                                {"Port-Channel", 1},
                                                {"Vlan", 1}}};

}  // namespace

std::optional<IntfId> IntfId::parse(std::string_view name) {
  const std::string_view prefix = name.substr(0, name.find_first_of("0123456789"));
  const auto* spelling = std::ranges::find(spellings, prefix, &Spelling::prefix);
  if (spelling == spellings.end()) return std::nullopt;

  IntfId id;
  id.value_ = pack(static_cast<Kind>(spelling - spellings.begin()));
  std::string_view numbers = name.substr(prefix.size());
  // Only "" and "Cpu" end here; with a number, as in "Cpu0", they skip the loop and are refused.
  if (spelling->maxNumbers == 0 && numbers.empty()) return id;
  for (int index = 0; index < spelling->maxNumbers; ++index) {
    const size_t slash = numbers.find('/');
    const auto number = parseNumber(numbers.substr(0, slash), maxNumber);
    if (!number) break;
    id.value_ |= field(index, *number);
    // The last number ends the name. "Vlan1/2" still has a slash when its one turn is over, so it
    // is refused.
    if (slash == numbers.npos) return id;
    numbers.remove_prefix(slash + 1);
  }
  return std::nullopt;
}

std::string IntfId::stringValue() const {
  std::string name(spellings[static_cast<size_t>(kind())].prefix);
  // "Ethernet3/1" is stored as 4, 2, 0, and the zero ends the loop.
  for (int index = 0; index < fields && storedField(index) != 0; ++index) {
    if (index > 0) name += '/';
    name += std::to_string(storedField(index) - 1);
  }
  return name;
}

}  // namespace Pexon
