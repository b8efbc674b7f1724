#pragma once

// The two sources of samples: a sampler is handed them, and a poller asks for them.

#include <map>
#include <optional>

#include "Sfl/Records.h"
#include "Vek/Types.h"

class _SFLAgent;
class _SFLPoller;
class _SFLReceiver;

namespace Sfl {

/// How the error function hears of a sample that no datagram could hold, after the data source.
inline constexpr const char* sampleTooLong = "dropped a sample that is too long for a datagram";

/// Asked for a poller's counters, which it writes to the poller, in the empty `sample` or another.
using CounterFunction = void (*)(void* context, _SFLPoller* poller, _SFLCounters_sample* sample);

/// What samplers and pollers share: an identifier, a receiver and a run of sequence numbers.
class Source {
 public:
  /// An identifier too large for a datagram is reported here. Cut short it would name another
  /// interface, so such a source sends nothing.
  Source(_SFLAgent& agent, const DataSourceId& id);
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source() = default;

  const DataSourceId& id() const { return id_; }
  /// 0 is none, and without a receiver nothing is written.
  virtual void receiverIs(U32 index);
  /// The next sample is number 1.
  void resetSequenceNumber() { sequenceNumber_ = 0; }

 protected:
  _SFLAgent& agent() const { return agent_; }
  bool hasReceiver() const { return receiver_ != nullptr; }

  /// Encodes a sample, whose fields follow its sequence number and source, into the receiver's
  /// datagram. Returns false, having reported it, when no datagram could hold the sample.
  template <class... Fields>
  bool write(U32 tag, const Fields&... fields);

 private:
  void report(const char* problem) const;

  _SFLAgent& agent_;
  DataSourceId id_;
  std::optional<U32> wireId_;
  _SFLReceiver* receiver_ = nullptr;
  U32 sequenceNumber_ = 0;
};

/// The running pollers, by the tick of their next poll. A tick touches only those that are due.
class PollSchedule {
 public:
  using Polls = std::multimap<U64, _SFLPoller*>;

  /// Successive pollers start on successive ticks of their interval, which spreads the load.
  Polls::iterator add(_SFLPoller& poller);
  void remove(Polls::iterator position) { polls_.erase(position); }
  /// Makes the pollers of the next tick due. Those of an earlier tick that have not been polled
  /// yet stay due, so each is polled once however late it is.
  void startTick() { ++ticks_; }
  /// Polls the first poller that is due. Returns false when none is.
  bool pollNext();

 private:
  Polls polls_;
  U64 ticks_ = 0;
  U64 added_ = 0;
};

}  // namespace Sfl

class _SFLSampler final : public Sfl::Source {
 public:
  using Source::Source;

  /// Cuts the sample's header to `maxHeaderSize`. A sample that is too long counts as a drop.
  void writeSample(_SFLFlow_sample& sample);

  U32 rate = 0;
  U32 maxHeaderSize = 128;
  /// Kept only to be read back: the hardware does the sampling, so the rate never backs off here.
  U32 backoffThreshold = 0;

 private:
  U32 drops_ = 0;
};

/// Runs its counter function once an interval, while it has an interval and a receiver.
class _SFLPoller final : public Sfl::Source {
 public:
  _SFLPoller(_SFLAgent& agent, const Sfl::DataSourceId& id, void* context,
             Sfl::CounterFunction function)
      : Source(agent, id), context_(context), function_(function) {}
  ~_SFLPoller() override { stop(); }

  /// In ticks. Setting the interval or the receiver that it has leaves the poller's rhythm alone.
  U32 interval() const { return interval_; }
  void intervalIs(U32 interval);
  void receiverIs(U32 index) override;

  void writeSample(const _SFLCounters_sample& sample);

 private:
  friend Sfl::PollSchedule;

  void startIfReady();
  void stop();

  void* context_;
  Sfl::CounterFunction function_;
  U32 interval_ = 0;
  std::optional<Sfl::PollSchedule::Polls::iterator> nextPoll_;
};
