// Writes the names of a few types, one a line, and "out of memory" for each that could not be
// made: a program to run with one of its allocations failing. It writes without a stream, which
// could itself need memory.

#include <unistd.h>

#include <map>
#include <new>
#include <string>
#include <string_view>

#include "Vek/Entity.h"

namespace {

void writeText(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void writeLine(std::string_view line) {
  writeText(line);
  writeText("\n");
}

}  // namespace

int main() {
  for (const std::type_info* type : {&typeid(Vek::Entity), &typeid(std::map<int, Vek::Entity*>)}) {
    try {
      writeLine(Vek::typeName(*type));
    } catch (const std::bad_alloc&) {
      writeLine("out of memory");
    }
  }
}
