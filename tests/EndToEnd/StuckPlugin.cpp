#include <unistd.h>

namespace {

/// A plug-in whose loading never ends, as on a file system that has stopped answering.
[[gnu::constructor]] void neverLoad() {
  for (;;) pause();
}

}  // namespace
