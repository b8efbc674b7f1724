// Destroys what a start that failed early unwinds, before anything made the event loop or the seam
// to the system: an alarm that was never set, and a descriptor. Neither may need what it finds
// lacking then, a descriptor for the loop or memory for either, which would end the process from a
// destructor. Writes "unwound" once they are gone: a program to run with its first allocation
// failing.

#include <sys/resource.h>
#include <unistd.h>

#include "Vek/EventLoop.h"

namespace {

struct Idle final : Vek::Alarm {
  void fire() override {}
};

}  // namespace

int main() {
  Vek::Descriptor descriptor(dup(STDERR_FILENO));
  // No descriptor is left to be had.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(descriptor.get());
  setrlimit(RLIMIT_NOFILE, &limit);
  {
    const Idle idle;
  }
  descriptor = Vek::Descriptor();
  write(STDOUT_FILENO, "unwound\n", 8);
}
