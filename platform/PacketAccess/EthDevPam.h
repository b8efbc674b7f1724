#pragma once

#include <array>

#include "PacketAccess/FrameBatch.h"
#include "Pexon/Pkt.h"
#include "Vek/Attribute.h"

namespace Pexon {

/// A packet-access object: it reports frames, and shows the last batch in numbered slots. All such
/// objects share the slots, so a batch must be used inside the notification that it was read in.
class Pam : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    /// Frames wait. If no observer reads a batch, one is thrown away.
    virtual void onReadableCount() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};

  bool savedPacketRx(U16 slot) const { return slot < saved_; }
  const Vek::Ptr<Pkt>& savedPacket(U16 slot) const {
    return savedPacketRx(slot) ? slots_[slot] : Vek::emptyValue<Vek::Ptr<Pkt>>;
  }

 protected:
  using Entity::Entity;

  /// Puts at most FrameBatch::capacity frames into the slots.
  void save(Frames frames) const;

 private:
  static const std::array<Vek::Ptr<Pkt>, FrameBatch::capacity> slots_;
  mutable size_t saved_ = 0;
};

/// The packet-access object of one port. Its source is open while it is enabled.
class EthDevPam final : public Pam, private FrameSource::Reader {
 public:
  struct Settings {
    U32 readLimit = FrameBatch::capacity;
    FrameSource::Settings source;
  };

  /// It starts enabled even when its source cannot be opened: the device may lie in a namespace to
  /// which the object is yet to be moved.
  EthDevPam(Vek::Name name, Vek::Ptr<FrameSource> source, Settings settings);
  ~EthDevPam() override;

  /// Receives a batch into the slots. Returns its size, or -1 when there was nothing to receive.
  int rxPktBulk() const;

  /// Enabling may raise ErrnoException, which leaves the object disabled.
  bool enabled() const { return enabled_; }
  void enabledIs(bool enabled);

  /// An enabled object is disabled, moved and enabled again.
  const NamespaceName& netNs() const { return settings_.source.netns; }
  void netNsIs(const NamespaceName& netNs);

 private:
  void onReadable() override;

  Vek::Ptr<FrameSource> source_;
  Settings settings_;
  bool enabled_ = true;
  mutable bool wasRead_ = false;
};

}  // namespace Pexon
