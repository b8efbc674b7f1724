/*
 * Keeps the sources and receivers of one agent and drives them. A tick polls the due pollers one
 * at a time and then flushes the receivers, so counters gathered by polling leave in that same
 * tick. Settings must be in place before a receiver is added, because its constructor encodes the
 * agent addresses from them.
 */
#include "Sfl/Agent.h"

#include <cstdio>
#include <cstring>

#include "Vek/System.h"

void _SFLAgent::init(const Settings& settings, Vek::Seconds uptime) {
  settings_ = settings;
  bootTime_ = Vek::now() - std::max(uptime, 0.0);
}

void _SFLAgent::tick() {
  startTick();
  while (tickStep()) {
  }
}

bool _SFLAgent::tickStep() {
  if (schedule_.pollNext()) return true;
  for (const auto& receiver : receivers_) receiver->flush();
  return false;
}

void _SFLAgent::release() {
  // Sources go first: they hold plain pointers to receivers, and a poller's destructor takes its
  // entry out of the schedule.
  sources_.clear();
  receivers_.clear();
}

U32 _SFLAgent::uptimeMilliseconds() const {
  constexpr double millisecondsPerSecond = 1000;
  // The signed 64-bit step makes the wrap well defined, as a double beyond the U32 range must not
  // be cast to it directly: 4294968 seconds give 704.
  return static_cast<U32>(static_cast<S64>((Vek::now() - bootTime_) * millisecondsPerSecond));
}

_SFLReceiver* _SFLAgent::addReceiver() {
  return receivers_.emplace_back(std::make_unique<_SFLReceiver>(*this)).get();
}

_SFLReceiver* _SFLAgent::receiver(U32 index) const {
  return index >= 1 && index <= receivers_.size() ? receivers_[index - 1].get() : nullptr;
}

template <class Source>
Source* _SFLAgent::adopt(std::unique_ptr<Source> source) {
  Source* added = source.get();
  // The key points into the source's own heap object, so it stays valid when the owning pointer
  // moves.
  sources_.emplace(&added->id(), std::move(source));
  return added;
}

_SFLSampler* _SFLAgent::addSampler(const Sfl::DataSourceId& id) {
  return adopt(std::make_unique<_SFLSampler>(*this, id));
}

_SFLPoller* _SFLAgent::addPoller(const Sfl::DataSourceId& id, void* context,
                                 Sfl::CounterFunction function) {
  return adopt(std::make_unique<_SFLPoller>(*this, id, context, function));
}

void _SFLAgent::error(const char* module, const char* message, int systemError) {
  if (!settings_.errorFunction) return;
  // On the stack: an unreachable collector comes here with every datagram.
  std::array<char, 256> text;
  std::snprintf(text.data(), text.size(), "%s: %s%s%s", module, message, systemError ? ": " : "",
                systemError ? std::strerror(systemError) : "");
  settings_.errorFunction(settings_.context, this, text.data());
}
