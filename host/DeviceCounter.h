#pragma once

#include <linux/if_link.h>

#include "Model/Interface.h"

namespace Host {

/// The kernel's counters of a Linux device, read on demand. While the device cannot be reached,
/// or is held back as another port's, they stand still, for a collector would take a drop to zero
/// for a wrap.
class DeviceCounter final : public Interface::EthIntfCounter {
 public:
  explicit DeviceCounter(std::string device) : device_(std::move(device)) {}

  VEK_FIELD(Pexon::NamespaceName, netns)
  VEK_FIELD(bool, heldBack)

  Interface::IntfStatistics statistics() const override;
  Interface::EthStatistics ethStatistics() const override;

 private:
  const rtnl_link_stats64& read() const;

  std::string device_;
  mutable rtnl_link_stats64 lastRead_{};
};

}  // namespace Host
