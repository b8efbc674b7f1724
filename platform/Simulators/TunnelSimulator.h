#pragma once

#include "Model/Routing.h"

namespace Tunnel::Decap {

/// Tells which tunnels end at the switch. It reads its configuration, which may be absent, afresh
/// for each question.
class TunnelSimulator final : public Vek::PtrInterface {
 public:
  static Vek::Ptr<TunnelSimulator> TunnelSimulatorIs(const Vek::Ptr<const Config>& tunnelConfig) {
    return Vek::make<TunnelSimulator>(tunnelConfig);
  }
  explicit TunnelSimulator(Vek::Ptr<const Config> tunnelConfig)
      : tunnelConfig_(std::move(tunnelConfig)) {}

  const Vek::Ptr<const Config>& tunnelConfig() const { return tunnelConfig_; }

  bool decapsulates(const Pexon::IpGenAddr& destination) const {
    return tunnelConfig_ && tunnelConfig_->decapAddr(destination);
  }

 private:
  Vek::Ptr<const Config> tunnelConfig_;
};

}  // namespace Tunnel::Decap
