#pragma once

// An application's share of the switch's receive DMA. Linux has no such engine, so these objects
// only hold their settings and counts.

#include "Vek/Clock.h"
#include "Vek/Machine.h"

namespace AppDma {

struct Config final : Vek::Entity {
  using Entity::Entity;

  VEK_FIELD(Vek::Seconds, interval)
  VEK_FIELD(int, maxPkts)
  VEK_FIELD(int, maxPktsPerQueue)
};

struct Status final : Vek::Entity {
  using Entity::Entity;
};

/// How many frames the application has taken, and in how many batches.
struct RxPackets final : Vek::Entity {
  using Entity::Entity;

  VEK_FIELD(U64, current)
  VEK_FIELD(U64, updated)
  void currentInc(int frames) { current_ += frames; }
  void updatedInc(unsigned batches) { updated_ += batches; }
};

struct AppRxDmaControlSmInputs {
  U32 appId;
  Vek::Ptr<const Config> config;
  Vek::Ptr<Status> status;
  Vek::Ptr<const RxPackets> rxPackets;
  Vek::Ptr<const Vek::Clock> clock;
};

class AppRxDmaControlSm final : public Vek::Machine<AppRxDmaControlSmInputs> {
 public:
  static Vek::Ptr<AppRxDmaControlSm> AppRxDmaControlSmIs(U32 appId,
                                                         const Vek::Ptr<const Config>& config,
                                                         const Vek::Ptr<Status>& status,
                                                         const Vek::Ptr<const RxPackets>& rxPackets,
                                                         const Vek::Ptr<const Vek::Clock>& clock) {
    return Vek::make<AppRxDmaControlSm>(Inputs{appId, config, status, rxPackets, clock});
  }
  explicit AppRxDmaControlSm(Inputs inputs) : Machine(std::move(inputs)) {}
};

}  // namespace AppDma
