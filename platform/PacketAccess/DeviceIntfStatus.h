#pragma once

#include <vector>

#include "Model/Interface.h"
#include "Model/KernelNetInfo.h"
#include "Vek/Clock.h"
#include "Vek/Machine.h"

namespace Interface {

/// The interfaces that can receive frames.
class DeviceIntfStatusDir final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onIntfStatusAndDeviceName(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  /// Each status carries its device's name.
  VEK_COLLECTION(Pexon::IntfId, Vek::Ptr<const IntfStatus>, intfStatusAndDeviceName,
                 onIntfStatusAndDeviceName)
};

struct LagLocalDeviceIntfStatusManagerInputs {
  Vek::Ptr<const Vek::ActivityManagerConfig> activityConfig;
  Vek::Ptr<const AllIntfStatusDir> allIntfStatusDir;
  Vek::Ptr<const AllIntfStatusLocalDir> allIntfStatusLocalDir;
  Vek::Ptr<DeviceIntfStatusDir> deviceIntfStatusDir;
  Vek::Ptr<const KernelNetInfo::Status> kniStatus;
};

/// Lists every Ethernet port and LAG, with or without a device, in `deviceIntfStatusDir`, which it
/// leaves empty when it goes. A port that leaves is taken out at once. One that arrives is listed
/// on the next pass of the loop, when it is in all the other directories in which readers look it
/// up.
class LagLocalDeviceIntfStatusManager final
    : public Vek::Machine<LagLocalDeviceIntfStatusManagerInputs> {
  struct VekAllIntfStatusDir
      : Vek::Reactor<const AllIntfStatusDir, LagLocalDeviceIntfStatusManager> {
    void onIntfStatus(Pexon::IntfId intf) override { owner().handleIntfStatus(intf); }
  };
  struct VekClock : Vek::Reactor<const Vek::Clock, LagLocalDeviceIntfStatusManager> {
    void onTime() override { owner().listArrivals(); }
  };

 public:
  static Vek::Ptr<LagLocalDeviceIntfStatusManager> LagLocalDeviceIntfStatusManagerIs(
      const Vek::Ptr<const Vek::ActivityManagerConfig>& activityConfig,
      const Vek::Ptr<const AllIntfStatusDir>& allIntfStatusDir,
      const Vek::Ptr<const AllIntfStatusLocalDir>& allIntfStatusLocalDir,
      const Vek::Ptr<DeviceIntfStatusDir>& deviceIntfStatusDir,
      const Vek::Ptr<const KernelNetInfo::Status>& kniStatus);
  explicit LagLocalDeviceIntfStatusManager(Inputs inputs);
  ~LagLocalDeviceIntfStatusManager() override;

 private:
  void handleIntfStatus(Pexon::IntfId intf);
  void listArrivals();
  void list(Pexon::IntfId intf);

  std::vector<Pexon::IntfId> arrivals_;
  Vek::Input<VekAllIntfStatusDir> allIntfStatusDir_{*this, inputs_.allIntfStatusDir};
  Vek::Input<VekClock> clock_{*this, Vek::ActivityFacility::clock()};
};

}  // namespace Interface
