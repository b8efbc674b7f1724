#pragma once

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
/// leaves empty when it goes.
class LagLocalDeviceIntfStatusManager final
    : public Vek::Machine<LagLocalDeviceIntfStatusManagerInputs> {
  struct VekAllIntfStatusDir
      : Vek::Reactor<const AllIntfStatusDir, LagLocalDeviceIntfStatusManager> {
    void onIntfStatus(Pexon::IntfId intf) override { owner().handleIntfStatus(intf); }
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

  Vek::Input<VekAllIntfStatusDir> allIntfStatusDir_{*this, inputs_.allIntfStatusDir};
};

}  // namespace Interface
