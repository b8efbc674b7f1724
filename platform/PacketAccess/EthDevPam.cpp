#include "PacketAccess/EthDevPam.h"

#include <algorithm>

#include "Vek/Trace.h"

namespace Pexon {
namespace {

Vek::TraceHandle trace("EthDevPam");

}  // namespace

const std::array<Vek::Ptr<Pkt>, FrameBatch::capacity> Pam::slots_ = [] {
  std::array<Vek::Ptr<Pkt>, FrameBatch::capacity> slots;
  std::ranges::generate(slots, [] { return Vek::make<Pkt>(); });
  return slots;
}();

void Pam::save(Frames frames) const {
  saved_ = frames.size();
  for (size_t slot = 0; slot < frames.size(); ++slot) slots_[slot]->frameIs(frames[slot]);
}

EthDevPam::EthDevPam(Vek::Name name, Vek::Ptr<FrameSource> source, Settings settings)
    : Pam(std::move(name)), source_(std::move(source)), settings_(std::move(settings)) {
  settings_.readLimit = std::clamp<U32>(settings_.readLimit, 1, FrameBatch::capacity);
  try {
    const Vek::Expect expect(Vek::ErrnoException::id);
    source_->open(*this, settings_.source);
  } catch (const Vek::ErrnoException& failure) {
    VEK_TRACE(trace, 1, this->name() << " receives nothing until it is moved: " << failure.what());
  }
}

EthDevPam::~EthDevPam() {
  if (enabled_) source_->close();
}

int EthDevPam::rxPktBulk() const {
  wasRead_ = true;
  const Frames frames = enabled_ ? source_->receive(settings_.readLimit) : Frames();
  save(frames);
  return frames.empty() ? -1 : static_cast<int>(frames.size());
}

void EthDevPam::enabledIs(bool enabled) {
  if (enabled == enabled_) return;
  if (enabled) {
    source_->open(*this, settings_.source);
  } else {
    source_->close();
  }
  enabled_ = enabled;
}

void EthDevPam::netNsIs(const NamespaceName& netNs) {
  if (netNs == settings_.source.netns) return;
  const bool wasEnabled = enabled_;
  enabledIs(false);
  settings_.source.netns = netNs;
  enabledIs(wasEnabled);
}

void EthDevPam::onReadable() {
  const Vek::Ptr<EthDevPam> keepAlive(this);
  wasRead_ = false;
  observers.notify({"readableCount"}, &NotifieeConst::onReadableCount);
  // Frames that stayed would spin the loop, and be stale by the time somebody read them.
  if (!wasRead_) rxPktBulk();
  save({});
}

}  // namespace Pexon
