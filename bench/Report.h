#pragma once

#include <ostream>
#include <string>

namespace Bench {

/// One line of the table that ends a run.
struct Row {
  /// A count that misses its target fails the run. A timing does not: it depends on the machine.
  enum Kind { timing, count };

  std::string name;
  double figure;
  /// The most that the figure may be.
  double target;
  std::string unit;
  Kind kind = timing;
};

void report(Row row);

/// Writes the table, and returns whether every count met its target.
bool writeReport(std::ostream& out);

/// Ends the run when what is being measured does not do its work.
void require(bool holds, const char* expectation);

}  // namespace Bench
