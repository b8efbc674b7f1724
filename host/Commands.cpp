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
/// Between two attempts to give a reply that found no room.
constexpr Vek::Seconds replyRetryInterval = 0.1;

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

/// A reply that is out of memory says what the command was doing, as far as its first word tells.
constexpr std::array<std::string_view, 4> outOfMemoryWhile = {
    "reading the command", "applying the patch", "writing the status", "replaying"};

[[noreturn]] void refuseSkipped(LineReader::Skipped why) {
  if (why == LineReader::Skipped::outOfMemory) {
    throw Refusal("out of memory while reading the command");
  }
  throw Refusal("expected a line of at most " + std::to_string(LineReader::maxLineBytes) +
                " bytes");
}

}  // namespace

Commands::Commands(Switch& theSwitch) : switch_(theSwitch) {
  for (size_t kind = 0; kind < kinds; ++kind) {
    outOfMemory_.at(kind) =
        asLine({{"error", "out of memory while " + std::string(outOfMemoryWhile.at(kind))}});
  }
  reserve();
}

void Commands::run(const LineReader::Line& line, OnReply onReply) {
  VEK_ASSERT(ready());
  onReply_ = std::move(onReply);
  const auto* text = std::get_if<std::string_view>(&line);
  const std::string_view command = text ? trimmed(withoutByteOrderMark(*text)) : "";
  kind_ = command.starts_with('{')               ? patchCommand
          : command == "status"                  ? statusCommand
          : splitWord(command).first == "replay" ? replayCommand
                                                 : plainCommand;
  changesState_ = kind_ == patchCommand || command == "clear";
  failuresBefore_ = Vek::eventLoop().putOffWorkFailures();
  const size_t reportedBefore = Vek::reportedExceptions();
  try {
    if (!text) refuseSkipped(std::get<LineReader::Skipped>(line));
    step_ = start(command);
  } catch (const Unrecoverable& failure) {
    failure_ = failure;
    return;
  } catch (const std::exception& failure) {
    refuse(failure);
  }
  failedWhileStarted_ = Vek::reportedExceptions() - reportedBefore;
  if (!quitting()) timeMinIs(Vek::firstThing);
}

/// What cannot be said for want of memory is said in the words of the command's kind.
void Commands::refuse(const std::exception& failure) noexcept {
  step_ = nullptr;
  given_ = &outOfMemory_.at(kind_);
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return;
  try {
    reply_ = error(failure);
    given_ = &reply_;
  } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch)
    // The reply for want of memory stays.
  }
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
  return [&models = switch_.models()] { return statusLine(*models.status, *models.hwConfig); };
}

void Commands::quit() {
  if (quitting()) return;
  quitTime_ = Vek::now() + tickInterval;
  // A first look comes right after the wake-ups that are late, where the tick of an agent that has
  // fallen behind is.
  timeMinIs(Vek::now());
  try {
    switch_.hardware().stop();
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    // Frames that still come until the agent goes are sampled, which changes nothing the host
    // keeps: the quit goes on.
  }
}

/// The tick comes by quitTime_ at the latest, so it has had its turn since the quit once nothing
/// that is due by then waits.
bool Commands::lastTickIsOver() const {
  return Vek::now() >= quitTime_ || Vek::eventLoop().nextWakeUp() > quitTime_;
}

size_t Commands::ownFailures() const {
  return failedWhileStarted_ + Vek::eventLoop().putOffWorkFailures() - failuresBefore_;
}

void Commands::fire() {
  if (agentIsReacting()) return timeMinIs(Vek::firstThing);
  // A handler that failed has left part of the command undone, and nothing brings it back. A
  // failure elsewhere, of a frame's handler or a tick, is no part of the command.
  if (onReply_ && changesState_ && ownFailures() != 0) {
    failure_.emplace(
        std::initializer_list<std::string_view>{"a handler failed as the agent reacted to a "
                                                "command; the agent would not follow the state"});
    return;
  }
  if (quitting() && !lastTickIsOver()) return timeMinIs(quitTime_);
  if (onReply_ && !given_) makeReply();
  if (given_) give();
  // A last reply that finds no room gets a moment more, and no longer holds the quit up.
  if (quitting()) finished_ = !onReply_ || Vek::now() >= quitTime_ + tickInterval;
  if (finished_ || !onReply_) return;
  timeMinIs(given_ ? Vek::now() + replyRetryInterval : Vek::firstThing);
}

void Commands::makeReply() noexcept {
  try {
    std::optional<std::string> reply = step_();
    if (!reply) return;
    step_ = nullptr;
    reply_ = std::move(*reply);
    given_ = &reply_;
  } catch (const std::exception& failure) {
    refuse(failure);
  }
}

void Commands::give() {
  OnReply onReply = std::exchange(onReply_, nullptr);
  const std::string* given = std::exchange(given_, nullptr);
  if (onReply(*given)) return;
  onReply_ = std::move(onReply);
  given_ = given;
}

}  // namespace Host
