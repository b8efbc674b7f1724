#include "PacketAccess/EthDevPamManager.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "PacketAccess/FedSource.h"

namespace Interface {
namespace {

/// Between two passes over ports whose objects could not be made for want of memory.
constexpr Vek::Seconds retryInterval = 1;

}  // namespace

Vek::Ptr<EthDevPamManager> EthDevPamManager::EthDevPamManagerIs(
    const Vek::Ptr<const PamDesiredIntfDir>& pamDesiredIntfDir,
    const Vek::Ptr<EthDevPamCollection>& ethDevPamCollection,
    const Vek::Ptr<const DeviceIntfStatusDir>& deviceIntfStatusDir) {
  return Vek::make<EthDevPamManager>(
      Inputs{pamDesiredIntfDir, ethDevPamCollection, deviceIntfStatusDir});
}

EthDevPamManager::EthDevPamManager(Inputs inputs) : Machine(std::move(inputs)) {
  for (const Pexon::IntfId intf : inputs_.pamDesiredIntfDir->intfDesired().keys()) {
    handleChange(intf);
  }
}

EthDevPamManager::~EthDevPamManager() {
  for (const Pexon::IntfId intf : inputs_.ethDevPamCollection->intfPam().keys()) remove(intf);
}

void EthDevPamManager::configuredIs(bool configured) {
  configured_ = configured;
  clock_.reactor().timeMinIs(configured ? Vek::now() : Vek::never);
}

void EthDevPamManager::handleChange(Pexon::IntfId intf) {
  changed_.push_back(intf);
  if (configured_ && clock_.reactor().timeMin() == Vek::never) {
    clock_.reactor().timeMinIs(Vek::now());
  }
}

void EthDevPamManager::publishChanges() {
  // What a pass that ran short of memory left goes first, and alone. A change that comes during the
  // pass waits for the next one. The two lists keep their room, as the same ports change again at
  // every disabling.
  if (publishing_.empty()) {
    std::swap(changed_, publishing_);
    std::ranges::sort(publishing_);
    const auto repeated = std::ranges::unique(publishing_);
    publishing_.erase(repeated.begin(), repeated.end());
  }
  size_t published = 0;
  try {
    for (; published < publishing_.size(); ++published) {
      const Pexon::IntfId intf = publishing_[published];
      remove(intf);
      if (inputs_.pamDesiredIntfDir->intfDesired(intf)) add(intf);
    }
  } catch (const std::bad_alloc&) {
    // The port and those after it are tried again a while later, when memory may be back.
    publishing_.erase(publishing_.begin(), publishing_.begin() + static_cast<ptrdiff_t>(published));
    clock_.reactor().timeMinIs(Vek::now() + retryInterval);
    return;
  }
  publishing_.clear();
  if (!changed_.empty()) clock_.reactor().timeMinIs(Vek::now());
}

void EthDevPamManager::add(Pexon::IntfId intf) {
  const auto& status = inputs_.deviceIntfStatusDir->intfStatusAndDeviceName(intf);
  if (!status) return;
  Vek::Ptr<Pexon::FrameSource> source = status->frameSource();
  if (!source) source = Vek::make<Pexon::FedSource>();
  const Pexon::EthDevPam::Settings settings{
      .readLimit = socketReadLimit(),
      .source = {.receiveBufferBytes = sockRcvBuf(), .captureBytes = maxFrameBytes()}};
  inputs_.ethDevPamCollection->intfPamIs(
      intf, Vek::make<Pexon::EthDevPam>(status->name(), std::move(source), settings));
}

void EthDevPamManager::remove(Pexon::IntfId intf) {
  // Somebody may still hold the object, but its successor needs the source.
  const auto pam = inputs_.ethDevPamCollection->intfPamDel(intf);
  if (const auto ethDevPam = Vek::dynamicCast<Pexon::EthDevPam>(pam)) ethDevPam->enabledIs(false);
}

}  // namespace Interface
