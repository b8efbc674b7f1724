#include "host/Commands.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Vek/Error.h"
#include "host/LineReader.h"
#include "host/Refusal.h"
#include "host/Replay.h"
#include "host/StatusReport.h"
#include "host/Switch.h"

namespace Host {
namespace {

using Json = nlohmann::ordered_json;

/// The agent's tick, if it has one, falls within any stretch of this length.
constexpr Vek::Seconds tickInterval = 1;

constexpr std::string_view blanks = " \t\r";

std::string_view trimmed(std::string_view text) {
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(blanks)));
  return text.substr(0, text.find_last_not_of(blanks) + 1);
}

/// Says only that the text is UTF-8, and an editor may start any text with it, as the state file.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
  return text;
}

/// The first word of a trimmed text, and the rest.
std::pair<std::string_view, std::string_view> splitWord(std::string_view text) {
  const std::string_view word = text.substr(0, text.find_first_of(blanks));
  return {word, trimmed(text.substr(word.size()))};
}

/// Only a later time is a request, and the clock may not have moved since the last one.
void requestCounterUpdate(Sflow::CounterConfig& requests) {
  requests.counterUpdateRequestTimeIs(
      std::max(Vek::now(), std::nextafter(requests.counterUpdateRequestTime(), Vek::never)));
}

/// An object of these members, each of them a leaf, written out without a tree of values: the
/// library's destructor of an object allocates, and cannot throw, so a reply dropped for want of
/// memory as it is written would end the process. An error may quote input that is not UTF-8.
std::string asLine(std::initializer_list<std::pair<std::string_view, Json>> members) {
  std::string line = "{";
  for (const auto& [key, value] : members) {
    if (line.size() > 1) line += ',';
    line.append(Json(key).dump())
        .append(":")
        .append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  return line + '}';
}

/// Short enough to be held in the string itself, so that no reply to a patch or `quit` needs
/// memory.
std::string ok() { return R"({"ok":true})"; }

std::string error(const std::exception& failure) { return asLine({{"error", failure.what()}}); }

// A refusal for want of memory is made while there is memory, and what it says once memory has run
// short fits into the room that it was made with.

std::string outOfMemoryWhileReplaying(std::string_view path) {
  return "out of memory while replaying " + std::string(path) + " after ";
}

constexpr std::string_view framesAndEnd = " frames\"}";
constexpr std::string_view frameAndEnd = " frame\"}";
constexpr size_t mostDigits = std::numeric_limits<U64>::digits10 + 1;

/// The line that refuses a replay of the file for want of memory, up to the number of frames.
std::string replayRefusalStart(std::string_view path) {
  std::string line = asLine({{"error", outOfMemoryWhileReplaying(path)}});
  // Without its closing `"}`.
  line.resize(line.size() - 2);
  line.reserve(line.size() + mostDigits + framesAndEnd.size());
  return line;
}

/// Finishes the line without allocating.
std::string replayRefusal(std::string line, U64 frames) {
  std::array<char, mostDigits> digits{};
  const char* end = std::to_chars(digits.begin(), digits.end(), frames).ptr;
  line.append(digits.data(), static_cast<size_t>(end - digits.data()))
      .append(frames == 1 ? frameAndEnd : framesAndEnd);
  return line;
}

[[noreturn]] void refuseSkipped(LineReader::Skipped why) {
  if (why == LineReader::Skipped::outOfMemory) {
    throw Refusal("out of memory while reading the command");
  }
  throw Refusal("expected a line of at most " + std::to_string(LineReader::maxLineBytes) +
                " bytes");
}

}  // namespace

void Commands::run(const LineReader::Line& line, OnReply onReply) {
  VEK_ASSERT(ready());
  onReply_ = std::move(onReply);
  failuresBefore_ = Vek::reportedExceptions();
  try {
    if (const auto* skipped = std::get_if<LineReader::Skipped>(&line)) refuseSkipped(*skipped);
    step_ = start(trimmed(withoutByteOrderMark(std::get<std::string_view>(line))));
  } catch (const Unrecoverable&) {
    failed_ = true;
    return;
  } catch (const std::exception& failure) {
    step_ = [reply = error(failure)] { return reply; };
  }
  if (!quitting()) timeMinIs(Vek::firstThing);
}

Commands::Step Commands::start(std::string_view line) {
  if (const auto [word, arguments] = splitWord(line); word == "replay") {
    return startReplay(arguments);
  }
  if (line == "status") return startStatus();
  if (line.starts_with('{')) {
    switch_.patch(line);
  } else if (line == "clear") {
    Sflow::CounterConfig& requests = *switch_.models().counterConfig;
    requests.countersClearedIs(requests.countersCleared() + 1);
  } else if (line == "quit") {
    quit();
  } else {
    throw Refusal("expected a JSON object, replay INTERFACE FILE, status, clear or quit");
  }
  return ok;
}

Commands::Step Commands::startReplay(std::string_view arguments) {
  const auto [name, path] = splitWord(arguments);
  if (path.empty()) throw Refusal("expected replay INTERFACE FILE");
  const Pexon::IntfId intf = Pexon::IntfId::parse(name).value_or(Pexon::IntfId());
  if (!switch_.hardware().inlet(intf)) throw Refusal(std::string(name) + " is not a port");
  // The agent samples a member's frames only on its Port-Channel.
  if (const Pexon::IntfId lag = switch_.state().interfaces.at(intf).lag; !lag.empty()) {
    throw Refusal(std::string(name) + " is a member of " + lag.stringValue() + ": replay to " +
                  lag.stringValue());
  }

  // The agent publishes its counters at once when it is asked to.
  const auto samplesMade = [&models = switch_.models()] {
    requestCounterUpdate(*models.counterConfig);
    return models.status->swSamples();
  };
  try {
    return Step([this, intf, replay = std::make_shared<Replay>(std::string(path), samplesMade),
                 refusal = replayRefusalStart(path)]() mutable {
      try {
        const auto inlet = switch_.hardware().inlet(intf);
        const bool goesOn = inlet && !quitting() && replay->offerBatch(*inlet);
        return goesOn ? std::nullopt
                      : std::optional(
                            asLine({{"frames", replay->frames()}, {"sampled", replay->sampled()}}));
      } catch (const std::bad_alloc&) {
        return std::optional(replayRefusal(std::move(refusal), replay->frames()));
      }
    });
  } catch (const std::bad_alloc&) {
    throw Refusal(outOfMemoryWhileReplaying(path) + "0 frames");
  }
}

Commands::Step Commands::startStatus() {
  requestCounterUpdate(*switch_.models().counterConfig);
  try {
    return Step(
        [&models = switch_.models(),
         refusal = asLine({{"error", "out of memory while writing the status"}})]() mutable {
          try {
            return statusLine(*models.status, *models.hwConfig);
          } catch (const std::bad_alloc&) {
            return std::move(refusal);
          }
        });
  } catch (const std::bad_alloc&) {
    throw Refusal("out of memory while writing the status");
  }
}

void Commands::quit() {
  if (quitting()) return;
  switch_.hardware().stop();
  quitTime_ = Vek::now() + tickInterval;
  // A first look comes right after the wake-ups that are late, where the tick of an agent that has
  // fallen behind is.
  timeMinIs(Vek::now());
}

/// The tick comes by quitTime_ at the latest, so it has had its turn since the quit once nothing
/// that is due by then waits.
bool Commands::lastTickIsOver() const {
  return Vek::now() >= quitTime_ || Vek::eventLoop().nextWakeUp() > quitTime_;
}

void Commands::fire() {
  if (agentIsReacting()) return timeMinIs(Vek::firstThing);
  // A handler that failed has left part of the command undone, and nothing brings it back.
  if (onReply_ && Vek::reportedExceptions() != failuresBefore_) {
    switch_.say()(
        "a handler failed as the agent reacted to a command, as said above; the agent "
        "would not follow the state");
    failed_ = true;
    return;
  }
  if (quitting() && !lastTickIsOver()) return timeMinIs(quitTime_);
  finished_ = quitting();
  if (!step_) return;

  std::optional<std::string> reply;
  try {
    reply = step_();
  } catch (const std::exception& failure) {
    reply = error(failure);
  }
  if (!reply) return timeMinIs(Vek::firstThing);
  step_ = nullptr;
  std::exchange(onReply_, nullptr)(*reply);
}

}  // namespace Host
