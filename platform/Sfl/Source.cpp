/*
 * Carries samples from their sources to a receiver and decides when counters are polled. Samplers
 * and pollers both end in Source::write(), which measures the sample, reserves room and encodes it
 * there. A poller is in the schedule only while it has both an interval and a receiver, and its
 * setters keep that true.
 */
#include "Sfl/Source.h"

#include "Sfl/Agent.h"
#include "Sfl/Encoding.h"

namespace Sfl {

Source::Source(_SFLAgent& agent, const DataSourceId& id) : agent_(agent), id_(id) {
  constexpr int indexBits = 24;
  constexpr int classBits = 8;
  if (id.ds_index >> indexBits == 0 && id.ds_class >> classBits == 0) {
    // The class takes the top 8 bits and the index the lower 24: class 1 with index 5 becomes
    // 0x01000005.
    wireId_ = id.ds_class << indexBits | id.ds_index;
  } else {
    report("the identifier is too large for a datagram, so nothing is exported");
  }
}

void Source::receiverIs(U32 index) { receiver_ = agent_.receiver(index); }

// Flattened, the writer lives in registers and most of the measuring folds into constants.
template <class... Fields>
[[gnu::flatten]] bool Source::write(U32 tag, const Fields&... fields) {
  // Having nowhere to send is not a failure, so a sampler does not count it as a drop.
  if (!receiver_ || !wireId_) return true;
  const size_t length = encodedSize(sequenceNumber_, *wireId_, fields...);
  const std::span<U8> room = receiver_->reserve(sizeof(tag) + sizeof(U32) + length);
  if (room.empty()) [[unlikely]] {
    report(sampleTooLong);
    return false;
  }
  // The number advances only once there is room, so a rejected sample leaves no gap in the
  // sequence.
  encode(room, tag, static_cast<U32>(length), ++sequenceNumber_, *wireId_, fields...);
  return true;
}

[[gnu::cold, gnu::noinline]] void Source::report(const char* problem) const {
  const std::string name =
      "data source " + std::to_string(id_.ds_class) + ':' + std::to_string(id_.ds_index);
  agent_.error(name.c_str(), problem);
}

PollSchedule::Polls::iterator PollSchedule::add(_SFLPoller& poller) {
  // The interval must not be zero here, which startIfReady() ensures. With an interval of 20,
  // pollers start 1 to 20 ticks ahead, and the 21st shares the first one's tick.
  return polls_.emplace(ticks_ + 1 + added_++ % poller.interval(), &poller);
}

bool PollSchedule::pollNext() {
  if (polls_.empty() || polls_.begin()->first > ticks_) return false;
  // The entry moves on before the callback, which may then change or remove any poller.
  auto entry = polls_.extract(polls_.begin());
  _SFLPoller& poller = *entry.mapped();
  // Counted from the current tick, so a late poller does not catch up with a burst: due at 10 but
  // polled at 12, with an interval of 5, it is next due at 17.
  entry.key() = ticks_ + poller.interval();
  poller.nextPoll_ = polls_.insert(std::move(entry));
  _SFLCounters_sample sample;
  // Must stay the last use of the poller, which the callback may have removed.
  poller.function_(poller.context_, &poller, &sample);
  return true;
}

}  // namespace Sfl

void _SFLSampler::writeSample(_SFLFlow_sample& sample) {
  for (auto* element = sample.elements; element; element = element->next) {
    auto* header = std::get_if<Sfl::SampledHeader>(&element->record);
    if (header && header->bytes.size() > maxHeaderSize) {
      header->bytes = header->bytes.first(maxHeaderSize);
    }
  }
  // The drops sent are the running total so far, so a sample lost here shows up in the next one
  // that fits.
  if (!write(sample.tag, rate, sample.samplePool, drops_, sample.input, sample.output, sample)) {
    ++drops_;
  }
}

void _SFLPoller::intervalIs(U32 interval) {
  if (interval == interval_) return;
  stop();
  interval_ = interval;
  startIfReady();
}

void _SFLPoller::receiverIs(U32 index) {
  Source::receiverIs(index);
  // Moving to another receiver keeps the scheduled poll; only losing the receiver cancels it.
  if (!hasReceiver()) stop();
  startIfReady();
}

void _SFLPoller::writeSample(const _SFLCounters_sample& sample) { write(sample.tag, sample); }

void _SFLPoller::startIfReady() {
  if (!nextPoll_ && interval_ != 0 && hasReceiver()) nextPoll_ = agent().schedule().add(*this);
}

// The destructor relies on this to leave no dangling pointer in the schedule.
void _SFLPoller::stop() {
  if (nextPoll_) agent().schedule().remove(*nextPoll_);
  nextPoll_.reset();
}
