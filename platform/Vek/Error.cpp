#include "Vek/Error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vek/Trace.h"

namespace Vek {
namespace {

TraceHandle trace("Vek");
const Expect* innermostExpect = nullptr;
size_t exceptionsReported = 0;

}  // namespace

ErrnoException::ErrnoException(int error, const std::string& text)
    : runtime_error(text + ": " + std::strerror(error)), error_(error), text_(text) {
  if (!Expect::expected(id)) {
    VEK_TRACE(trace, 0, "Unexpected ErrnoException: " << what());
  }
}

void throwRangeException(const std::string& text) { throw RangeException(text); }

void throwNameInUseException(const std::string& text) { throw NameInUseException(text); }

Expect::Expect(int exceptionId) : exceptionId_(exceptionId), outer_(innermostExpect) {
  innermostExpect = this;
}

Expect::~Expect() { innermostExpect = outer_; }

bool Expect::expected(int exceptionId) {
  for (const Expect* guard = innermostExpect; guard; guard = guard->outer_) {
    if (guard->exceptionId_ == exceptionId) return true;
  }
  return false;
}

void reportException(std::string_view where) noexcept {
  ++exceptionsReported;
  const auto report = [where](const char* text) {
    std::fprintf(stderr, "Exception in handler of %.*s: %s\n", static_cast<int>(where.size()),
                 where.data(), text);
  };
  try {
    throw;
  } catch (const std::exception& exception) {
    report(exception.what());
  } catch (...) {
    report("unknown exception");
  }
}

size_t reportedExceptions() { return exceptionsReported; }

void assertionFailed(const char* text, std::source_location where) {
  std::fprintf(stderr, "%s:%u: %s: Assertion failed: %s\n", where.file_name(), where.line(),
               where.function_name(), text);
  std::abort();
}

}  // namespace Vek
