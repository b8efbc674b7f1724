/*
 * Keeps a directory of Ethernet ports and LAGs in step with the directory of all interfaces. Those
 * present at construction are listed at once; later ones pass through arrivals_, which the clock
 * reactor empties.
 */
#include "PacketAccess/DeviceIntfStatus.h"

namespace Interface {

Vek::Ptr<LagLocalDeviceIntfStatusManager>
LagLocalDeviceIntfStatusManager::LagLocalDeviceIntfStatusManagerIs(
    const Vek::Ptr<const Vek::ActivityManagerConfig>& activityConfig,
    const Vek::Ptr<const AllIntfStatusDir>& allIntfStatusDir,
    const Vek::Ptr<const AllIntfStatusLocalDir>& allIntfStatusLocalDir,
    const Vek::Ptr<DeviceIntfStatusDir>& deviceIntfStatusDir,
    const Vek::Ptr<const KernelNetInfo::Status>& kniStatus) {
  return Vek::make<LagLocalDeviceIntfStatusManager>(Inputs{
      activityConfig, allIntfStatusDir, allIntfStatusLocalDir, deviceIntfStatusDir, kniStatus});
}

LagLocalDeviceIntfStatusManager::LagLocalDeviceIntfStatusManager(Inputs inputs)
    : Machine(std::move(inputs)) {
  for (const Pexon::IntfId intf : inputs_.allIntfStatusDir->intfStatus().keys()) list(intf);
}

LagLocalDeviceIntfStatusManager::~LagLocalDeviceIntfStatusManager() {
  inputs_.deviceIntfStatusDir->intfStatusAndDeviceNameDelAll();
}

void LagLocalDeviceIntfStatusManager::handleIntfStatus(Pexon::IntfId intf) {
  // Done for a replaced status as well, so that the old object is not left listed until the next
  // pass.
  inputs_.deviceIntfStatusDir->intfStatusAndDeviceNameDel(intf);
  if (!inputs_.allIntfStatusDir->intfStatus(intf)) return;
  // Only the first arrival sets the clock; the rest join its batch.
  if (arrivals_.empty()) clock_.reactor().timeMinIs(Vek::now());
  arrivals_.push_back(intf);
}

void LagLocalDeviceIntfStatusManager::listArrivals() {
  // The list is emptied before the walk, so an arrival reported meanwhile starts a new batch and
  // sets the clock again.
  for (const Pexon::IntfId intf : std::exchange(arrivals_, {})) list(intf);
}

void LagLocalDeviceIntfStatusManager::list(Pexon::IntfId intf) {
  if (Pexon::EthIntfId::isEthIntfId(intf) || Pexon::PortChannelIntfId::isPortChannelIntfId(intf)) {
    inputs_.deviceIntfStatusDir->intfStatusAndDeviceNameIs(
        intf, inputs_.allIntfStatusDir->intfStatus(intf));
  }
}

}  // namespace Interface
