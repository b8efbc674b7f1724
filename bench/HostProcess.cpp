/*
 * Starts sflow-host as a child process, talks to it line by line over a socket pair that serves as
 * its standard input and output, and measures the CPU time it spends. A host may run in the
 * caller's network, in a private one of its own, or in one that a separate holder process keeps
 * alive for several hosts in turn. Commands go through run(), which waits for the reply, so at
 * most one is under way. Once the host has been reaped, its CPU time comes from a saved total.
 */
#include "bench/HostProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>

#include "bench/Bench.h"
#include "bench/Report.h"
#include "tests/Support/PrivateNetwork.h"

namespace Bench {
namespace {

Vek::Seconds seconds(const timeval& time) {
  constexpr Vek::Seconds microsecond = 1e-6;
  return static_cast<Vek::Seconds>(time.tv_sec) +
         static_cast<Vek::Seconds>(time.tv_usec) * microsecond;
}

}  // namespace

SharedNetwork::SharedNetwork(const std::string& layout) {
  std::array<int, 2> ends{};
  require(pipe2(ends.data(), O_CLOEXEC) == 0, "a pipe can be made");
  holder_ = fork();
  if (holder_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(ends[0]);
    try {
      if (!Testing::enterPrivateNetwork().empty()) _exit(EXIT_FAILURE);
      Testing::shell(layout);
    } catch (const std::exception&) {
      _exit(EXIT_FAILURE);
    }
    const char ready = 1;
    if (write(ends[1], &ready, 1) != 1) _exit(EXIT_FAILURE);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that fails before it writes its byte ends the read
  // with 0 instead of leaving it blocked.
  close(ends[1]);
  char ready = 0;
  const bool laidOut = holder_ > 0 && read(ends[0], &ready, 1) == 1;
  close(ends[0]);
  require(laidOut, "a private network can be laid out");
}

SharedNetwork::~SharedNetwork() {
  kill(holder_, SIGKILL);
  waitpid(holder_, nullptr, 0);
}

bool SharedNetwork::enter() const {
  const std::string folder = "/proc/" + std::to_string(holder_) + "/ns/";
  // The user namespace first, which gives the right to enter the others.
  for (const auto& [name, type] : {std::pair{"user", CLONE_NEWUSER}, std::pair{"mnt", CLONE_NEWNS},
                                   std::pair{"net", CLONE_NEWNET}}) {
    const Vek::Descriptor space(open((folder + name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!space || setns(space.get(), type) != 0) return false;
  }
  return true;
}

HostProcess::HostProcess(const std::filesystem::path& stateFile, bool privateNetwork)
    : HostProcess(stateFile, [privateNetwork] {
        return !privateNetwork || Testing::enterPrivateNetwork().empty();
      }) {}

HostProcess::HostProcess(const std::filesystem::path& stateFile, const SharedNetwork& network)
    : HostProcess(stateFile, [&network] { return network.enter(); }) {}

HostProcess::HostProcess(const std::filesystem::path& stateFile,
                         const std::function<bool()>& enterNetwork) {
  std::array<int, 2> ends{};
  require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) == 0, "sockets are left");
  console_ = Vek::Descriptor(ends[0]);
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!enterNetwork()) _exit(EXIT_FAILURE);
    // The copies that dup2 makes lack the close-on-exec flag, so they outlive execl while both
    // original ends are closed by it.
    dup2(ends[1], STDIN_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    execl(SFLOW_HOST, SFLOW_HOST, "--trace", "", stateFile.c_str(), nullptr);
    _exit(EXIT_FAILURE);
  }
  close(ends[1]);
  require(pid_ > 0 && clock_getcpuclockid(pid_, &clock_) == 0, "the host can be started");
  // The constructor returns only after this reply, so a caller that times it measures the start
  // until the host answers.
  run("{}");
}

HostProcess::~HostProcess() {
  // After a clean exit pid_ is 0, and kill(0) would signal the caller's own process group.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

Vek::Seconds HostProcess::quit() {
  run("quit");
  const Vek::Seconds replied = Vek::now();
  awaitCleanExit("the host exits after quit");
  return Vek::now() - replied;
}

Vek::Seconds HostProcess::end(int signal) {
  const Vek::Seconds sent = Vek::now();
  kill(pid_, signal);
  awaitCleanExit("the host exits cleanly on a signal");
  return Vek::now() - sent;
}

void HostProcess::awaitCleanExit(const char* expectation) {
  int status = 0;
  rusage usage{};
  // pid_ is cleared even if the check fails, since a reaped process must be neither signalled nor
  // awaited again.
  require(wait4(std::exchange(pid_, 0), &status, 0, &usage) > 0 && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0,
          expectation);
  cpuTimeAtExit_ = seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Vek::Seconds HostProcess::run(const std::string& command) {
  const Vek::Seconds start = cpuTime();
  const std::string line = command + '\n';
  send(console_.get(), line.data(), line.size(), MSG_NOSIGNAL);
  // A reply is one line but may arrive in pieces, so reading goes on until the newline.
  for (lastReply_.clear(); !lastReply_.ends_with('\n');) {
    std::array<char, 4096> buffer;
    const ssize_t size = read(console_.get(), buffer.data(), buffer.size());
    require(size > 0, "the host replies");
    lastReply_.append(buffer.data(), size);
  }
  if (lastReply_.starts_with(R"({"error")")) throw std::runtime_error(line + lastReply_);
  return cpuTime() - start;
}

Vek::Seconds HostProcess::cpuTime() const {
  return pid_ == 0 ? cpuTimeAtExit_ : Bench::cpuTime(clock_);
}

double HostProcess::residentMegabytes() const {
  // The kernel counts in units of 1024 bytes, the result in millions of bytes: 250000 becomes 256.
  return static_cast<double>(statusField("VmRSS:")) * 1024 / 1e6;
}

U64 HostProcess::statusField(std::string_view name) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string word;
  // If the name is missing, the stream has failed by the end of the loop, so reading the value
  // fails too.
  while (status >> word && word != name) {
  }
  U64 value = 0;
  require(static_cast<bool>(status >> value), "the host's status can be read");
  return value;
}

}  // namespace Bench
