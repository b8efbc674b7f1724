/*
 * Collects the rows of a run in one list, in the order in which they are reported, and prints them
 * as a table at the end. The list has no lock, so two threads must not report at once.
 */
#include "bench/Report.h"

#include <iomanip>
#include <stdexcept>
#include <vector>

namespace Bench {
namespace {

constexpr int nameWidth = 64;
constexpr int numberWidth = 9;

std::vector<Row> rows;

}  // namespace

void report(Row row) { rows.push_back(std::move(row)); }

bool writeReport(std::ostream& out) {
  const auto line = [&](const auto& name, const auto& figure, const auto& target) -> auto& {
    return out << std::left << std::setw(nameWidth) << name << std::right << std::setw(numberWidth)
               << figure << std::setw(numberWidth) << target;
  };
  out << '\n' << std::fixed << std::setprecision(2);
  line("", "measured", "at most") << '\n';
  bool passed = true;
  for (const Row& row : rows) {
    // A figure equal to its target meets it; a NaN misses it.
    const bool met = row.figure <= row.target;
    line(row.name, row.figure, row.target) << ' ' << row.unit << (met ? "\n" : "  MISSED\n");
    passed = passed && (met || row.kind == Row::timing);
  }
  return passed;
}

void require(bool holds, const char* expectation) {
  if (!holds) throw std::runtime_error(std::string("expected that ") + expectation);
}

}  // namespace Bench
