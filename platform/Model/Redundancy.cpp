/*
 * Prints the redundancy enums by using each value as an index into a list of names, so both lists
 * must follow their enum's numbering.
 */
#include "Model/Redundancy.h"

#include <initializer_list>
#include <ostream>

namespace Redundancy {
namespace {

// A value beyond the list prints as its number: mode 5 gives "active", 6 gives "6".
std::ostream& printName(std::ostream& out, size_t value, std::initializer_list<const char*> names) {
  return value < names.size() ? out << names.begin()[value] : out << value;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, RedundancyProtocol protocol) {
  return printName(out, static_cast<size_t>(protocol),
                   {"unknown", "simplex", "stateless", "stateful"});
}

std::ostream& operator<<(std::ostream& out, RedundancyMode mode) {
  return printName(out, static_cast<size_t>(mode),
                   {"unknown", "disabled", "starting", "standby", "switchover", "active"});
}

}  // namespace Redundancy
