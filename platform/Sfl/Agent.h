#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "Sfl/Receiver.h"
#include "Sfl/Source.h"

namespace Sfl {

using ErrorFunction = void (*)(void* context, _SFLAgent* agent, const char* text);

/// Hands over one datagram in its two encodings, which are valid until the function returns. It
/// may set the receiver's agent address and report errors, and must not write samples.
using SendFunction = void (*)(void* context, _SFLAgent* agent, _SFLReceiver* receiver,
                              const U8* ipv4Encoding, U32 ipv4Length, const U8* ipv6Encoding,
                              U32 ipv6Length);

}  // namespace Sfl

/// Owns receivers, samplers and pollers, and keeps the time for them. Polls go by the count of
/// ticks and the uptime by the monotonic clock, so a step of the wall clock upsets neither.
class _SFLAgent {
 public:
  struct Settings {
    /// The agent addresses that each receiver starts with.
    _SFLAddress ipv4Address;
    _SFLAddress ipv6Address;
    U32 subAgentId = 0;
    void* context = nullptr;
    Sfl::ErrorFunction errorFunction = nullptr;
    Sfl::SendFunction sendFunction = nullptr;
  };

  _SFLAgent() = default;
  _SFLAgent(const _SFLAgent&) = delete;
  _SFLAgent& operator=(const _SFLAgent&) = delete;

  void init(const Settings& settings, Vek::Seconds uptime);
  /// A whole tick: startTick(), then tickStep() until it returns false.
  void tick();
  /// A tick in steps, for a caller that has other work to do between them. Starting makes the
  /// pollers of the tick due; a step polls one of them, or once none is due hands out each
  /// receiver's datagram and returns false.
  void startTick() { schedule_.startTick(); }
  bool tickStep();
  /// Frees every receiver, sampler and poller, and calls nothing back. Unsent samples are lost.
  void release();

  const Settings& settings() const { return settings_; }
  /// Wraps after 49 days, as it does on the wire.
  U32 uptimeMilliseconds() const;
  Sfl::PollSchedule& schedule() { return schedule_; }

  _SFLReceiver* addReceiver();
  /// Receivers are numbered from 1. There is none for 0 or for a number not given out.
  _SFLReceiver* receiver(U32 index) const;

  _SFLSampler* addSampler(const Sfl::DataSourceId& id);
  _SFLPoller* addPoller(const Sfl::DataSourceId& id, void* context, Sfl::CounterFunction function);
  /// `heldId` is the id() of the sampler or poller itself, and not a copy: that is what tells two
  /// with equal identifiers apart.
  void removeSource(const Sfl::DataSourceId* heldId) { sources_.erase(heldId); }

  /// A non-zero `systemError` adds its text to the message.
  void error(const char* module, const char* message, int systemError = 0);

 private:
  template <class Source>
  Source* adopt(std::unique_ptr<Source> source);

  Settings settings_;
  Vek::Seconds bootTime_ = 0;
  Sfl::PollSchedule schedule_;
  std::vector<std::unique_ptr<_SFLReceiver>> receivers_;
  std::unordered_map<const Sfl::DataSourceId*, std::unique_ptr<Sfl::Source>> sources_;
};
