#include <sstream>

#include <gmock/gmock.h>

#include "host/State/Interned.h"
#include "host/State/Json.h"
#include "tests/Support/FailingAllocations.h"

namespace Host {
namespace {

size_t failingAllocation = 0;
size_t allocations = 0;
/// A shortage that lasts: a few allocations in a row fail, from the one of that number.
bool failsFromNumber(size_t /*bytes*/) {
  ++allocations;
  return allocations >= failingAllocation && allocations < failingAllocation + 4;
}

/// What goes with the last of its holders needs no memory: a route's values go as a patch is
/// taken back, or as the host quits, when memory may be what is lacking.
TEST(ShortOfMemory, AnInternedValueGoesWithoutMemory) {
  std::vector<Interned<std::string>> held;
  for (int round = 0; round < 2; ++round) {
    for (int value = 0; value < 300; ++value) {
      held.emplace_back("a value long enough to be a string of its own, " + std::to_string(value));
    }
    Testing::allocationRuleIs([](size_t) { return true; });
    held.clear();
    Testing::allocationRuleIs(nullptr);
  }
  // The ids are those that went.
  held.emplace_back("again");
  EXPECT_LE(held.back().id(), 300U);
}

/// A document whose reading runs out of memory anywhere is refused as such, whatever was built of
/// it, and never ends the process.
TEST(ShortOfMemory, ADocumentThatRunsOutOfMemoryAnywhereIsRefusedAsSuch) {
  std::string document = R"({"interfaces": {)";
  for (int port = 1; port <= 20; ++port) {
    document += (port == 1 ? "" : ",") + std::string(R"("Ethernet)") + std::to_string(port) +
                R"(": {"device": "a device of a long name", "vlans": [1, 2, {"tag": "three"}]})";
  }
  document += "}}";
  const auto read = [](std::istream& input) {
    size_t ports = 0;
    parseJson(
        input, [](std::span<const std::string>, const Value&) { return false; },
        [&ports](const Value&) { ++ports; });
    return ports;
  };
  size_t refused = 0;
  for (failingAllocation = 1;; ++failingAllocation) {
    std::istringstream input(document);
    allocations = 0;
    Testing::allocationRuleIs(failsFromNumber);
    try {
      const size_t ports = read(input);
      Testing::allocationRuleIs(nullptr);
      EXPECT_EQ(ports, 1U);
    } catch (const OutOfMemoryWhileParsing&) {
      ++refused;
    }
    Testing::allocationRuleIs(nullptr);
    if (allocations < failingAllocation) break;
  }
  EXPECT_GT(refused, 100U);
}

}  // namespace
}  // namespace Host
