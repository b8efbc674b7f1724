#pragma once

#include <vector>

#include "PacketAccess/DeviceIntfStatus.h"
#include "PacketAccess/EthDevPam.h"

namespace Interface {

/// The interfaces whose frames are asked for.
class PamDesiredIntfDir final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onIntfDesired(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_COLLECTION(Pexon::IntfId, bool, intfDesired, onIntfDesired)
};

class EthDevPamCollection final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onIntfPam(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_COLLECTION(Pexon::IntfId, Vek::Ptr<Pexon::Pam>, intfPam, onIntfPam)
};

struct EthDevPamManagerInputs {
  Vek::Ptr<const PamDesiredIntfDir> pamDesiredIntfDir;
  Vek::Ptr<EthDevPamCollection> ethDevPamCollection;
  Vek::Ptr<const DeviceIntfStatusDir> deviceIntfStatusDir;
};

/// Keeps an enabled Pexon::EthDevPam in `intfPam` for each desired device interface, and leaves it
/// empty when it goes. It acts on the next pass of the loop, never inside its caller. A request or
/// a port that went and came back meanwhile gives a removal, then the addition of a new object.
/// A port whose object cannot be made for want of memory is tried again a second later.
class EthDevPamManager final : public Vek::Machine<EthDevPamManagerInputs> {
  struct VekPamDesiredIntfDir : Vek::Reactor<const PamDesiredIntfDir, EthDevPamManager> {
    void onIntfDesired(Pexon::IntfId intf) override { owner().handleChange(intf); }
  };
  struct VekDeviceIntfStatusDir : Vek::Reactor<const DeviceIntfStatusDir, EthDevPamManager> {
    void onIntfStatusAndDeviceName(Pexon::IntfId intf) override { owner().handleChange(intf); }
  };
  struct VekClock : Vek::Reactor<const Vek::Clock, EthDevPamManager> {
    void onTime() override { owner().publishChanges(); }
  };

 public:
  static Vek::Ptr<EthDevPamManager> EthDevPamManagerIs(
      const Vek::Ptr<const PamDesiredIntfDir>& pamDesiredIntfDir,
      const Vek::Ptr<EthDevPamCollection>& ethDevPamCollection,
      const Vek::Ptr<const DeviceIntfStatusDir>& deviceIntfStatusDir);
  explicit EthDevPamManager(Inputs inputs);
  ~EthDevPamManager() override;

  // These are only held: every port has a socket of its own, and buffers are always reused.
  VEK_FIELD(bool, perIntfSocket)
  VEK_FIELD(U32, clientId)
  VEK_FIELD(bool, pktReuse)

  /// How much of a frame is read from a device.
  VEK_FIELD(U32, maxFrameBytes)
  /// The most frames in a batch.
  VEK_FIELD(U32, socketReadLimit)
  VEK_FIELD(U32, sockRcvBuf)

  /// The last setting: nothing is published before it is true.
  bool configured() const { return configured_; }
  void configuredIs(bool configured);

 private:
  void handleChange(Pexon::IntfId intf);
  void publishChanges();
  void add(Pexon::IntfId intf);
  void remove(Pexon::IntfId intf);

  bool configured_ = false;
  /// The ports changed since the last pass, in the order of the changes and possibly repeated.
  std::vector<Pexon::IntfId> changed_;
  std::vector<Pexon::IntfId> publishing_;
  Vek::Input<VekPamDesiredIntfDir> pamDesiredIntfDir_{*this, inputs_.pamDesiredIntfDir};
  Vek::Input<VekDeviceIntfStatusDir> deviceIntfStatusDir_{*this, inputs_.deviceIntfStatusDir};
  Vek::Input<VekClock> clock_{*this, Vek::ActivityFacility::clock()};
};

}  // namespace Interface
