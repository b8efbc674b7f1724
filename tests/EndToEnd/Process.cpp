/*
 * Runs a shell command as a child process and talks to it through two pipes, while its standard
 * error goes to a file. Reading, waiting for a line and waiting for the end all poll through
 * waitUntil(). running() reaps the child and keeps its status, which the other methods and the
 * destructor rely on.
 */
#include "tests/EndToEnd/Process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <thread>

namespace Testing {
namespace {

using namespace std::chrono_literals;

// Death by SIGKILL, signal 9, gives 137.
constexpr int killedBySignal = 128;

struct Pipe {
  Pipe() {
    std::array<int, 2> ends;
    if (pipe2(ends.data(), O_CLOEXEC) < 0) throw std::runtime_error("cannot make a pipe");
    readEnd = Vek::Descriptor(ends[0]);
    writeEnd = Vek::Descriptor(ends[1]);
  }

  Vek::Descriptor readEnd;
  Vek::Descriptor writeEnd;
};

}  // namespace

void waitUntil(const std::string& what, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("gave up waiting for " + what);
    }
    std::this_thread::sleep_for(2ms);
  }
}

Process::Process(const std::string& command, const std::filesystem::path& directory) {
  std::ostringstream script;
  // With exec the command takes over the shell's process, so pid_ is the command's own and signals
  // reach it. A later redirection in the command overrides this one.
  script << "cd " << directory << " && exec 2>" << files_.path() / "errors" << ' ' << command;
  Pipe input;
  Pipe output;
  // A child that has died must fail the test, not end it. The child itself gets no such help.
  std::signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork");
  if (pid_ == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The copies that dup2() makes lack O_CLOEXEC, so they alone survive execl().
    dup2(input.readEnd.get(), STDIN_FILENO);
    dup2(output.writeEnd.get(), STDOUT_FILENO);
    execl("/bin/sh", "sh", "-c", script.str().c_str(), nullptr);
    _exit(EXIT_FAILURE);
  }
  input_ = std::move(input.writeEnd);
  output_ = std::move(output.readEnd);
  // Without this, unreadOutput() would block once the pipe is empty.
  fcntl(output_.get(), F_SETFL, O_NONBLOCK);
}

Process::~Process() {
  if (!running()) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void Process::writeLine(const std::string& line) const {
  const std::string text = line + '\n';
  if (write(input_.get(), text.data(), text.size()) != std::ssize(text)) {
    throw std::runtime_error("the process takes no input: " + errors());
  }
}

std::string Process::readLine() {
  const auto hasLine = [this] { return unreadOutput().find('\n') != std::string::npos; };
  waitUntil("a line of output", [&] { return hasLine() || !running(); });
  // Looks again, because the child may write its last line and end between the two checks above.
  if (!hasLine()) throw std::runtime_error("the process has ended: " + errors());
  std::string line = unread_.substr(0, unread_.find('\n'));
  unread_.erase(0, line.size() + 1);
  return line;
}

const std::string& Process::unreadOutput() {
  std::array<char, 4096> chunk;
  // Stops at the end of the output (0) and when nothing has arrived yet (-1).
  for (ssize_t size = 0; (size = read(output_.get(), chunk.data(), chunk.size())) > 0;) {
    unread_.append(chunk.data(), size);
  }
  return unread_;
}

int Process::exitStatus() {
  waitUntil("the process to end", [this] { return !running(); });
  return *exitStatus_;
}

bool Process::running() {
  // Once reaped, the pid may pass to another process, so a stored status prevents another
  // waitpid().
  if (int status = 0; !exitStatus_ && waitpid(pid_, &status, WNOHANG) == pid_) {
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : killedBySignal + WTERMSIG(status);
  }
  return !exitStatus_;
}

}  // namespace Testing
