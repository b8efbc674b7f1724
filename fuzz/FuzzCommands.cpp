// Any lines as the host's commands, a second apart, to a new agent on the rich switch.

#include <cerrno>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fuzz/RichState.h"
#include "fuzz/SealedSystem.h"
#include "host/Commands.h"
#include "host/StatusReport.h"
#include "tests/Support/RunningAgent.h"
#include "tests/Support/TraceCapture.h"

namespace Fuzz {
namespace {

using Json = nlohmann::ordered_json;

Json published(const Host::Switch& theSwitch) {
  return Host::statusReport(*theSwitch.models().status, *theSwitch.models().hwConfig);
}

/// An error reply looks the same whether the patch was refused, or failed while it was written.
/// The second kind of exception escapes from here.
bool isRefused(Host::Switch& theSwitch, std::string_view patch) {
  try {
    theSwitch.patch(patch);
    return false;
  } catch (const Host::Refusal&) {
    return true;
  }
}

void runLine(SealedSystem& system, Host::Switch& theSwitch, Host::Commands& commands,
             const std::string& line) {
  const Host::State stateBefore = theSwitch.state();
  const Json publishedBefore = published(theSwitch);

  size_t replies = 0;
  bool refused = false;
  commands.run(line, [&](const std::string& reply) {
    ++replies;
    VEK_ASSERT(reply.find_first_of("\r\n") == reply.npos);
    const Json parsed = Json::parse(reply);
    VEK_ASSERT(parsed.is_object());
    refused = parsed.contains("error");
    return true;
  });
  system.advance(0);
  if (refused) {
    VEK_ASSERT(theSwitch.state() == stateBefore);
    VEK_ASSERT(published(theSwitch) == publishedBefore);
    VEK_ASSERT(!line.starts_with('{') || isRefused(theSwitch, line));
  }
  system.advance(1);
  VEK_ASSERT(replies == 1);
  VEK_ASSERT(commands.ready() != commands.finished());
}

void runHost(SealedSystem& system, const std::string& input) {
  Host::Switch theSwitch(Host::netnsFolder, [](const std::string& /*line*/) {});
  theSwitch.patch(richState);
  const Testing::RunningAgent agent(theSwitch);
  Host::Commands commands(theSwitch);

  std::istringstream lines(input);
  for (std::string line; commands.ready() && std::getline(lines, line);) {
    runLine(system, theSwitch, commands, line);
  }
}

void run(const std::string& input) {
  SealedSystem system;
  // Now and then a socket or a device does not open, so that lines also meet retries under way.
  system.fail(SealedSystem::Call::bind,
              [calls = 0](int) mutable { return ++calls % 5 == 0 ? EADDRNOTAVAIL : 0; });
  // Traces are slow, so only some inputs have them.
  const Testing::TraceCapture capture(input.size() % 8 == 0 ? "*" : "");
  runHost(system, input);
  VEK_ASSERT(system.openDescriptors().empty());
  VEK_ASSERT(Vek::eventLoop().nextWakeUp() == Vek::never);
  VEK_ASSERT(Vek::reportedExceptions() == 0);
}

}  // namespace
}  // namespace Fuzz

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
  Fuzz::run(std::string(data, data + size));
  return 0;
}
