#pragma once

#include <ostream>
#include <string_view>

#include "Vek/Attribute.h"

namespace Sflow {

/// Only an active agent processes frames and publishes its status.
enum SflowRunMode : int { sflowStandby = 0, sflowActive = 1 };

/// Raises RangeException for a number that is no run mode.
inline SflowRunMode toSflowRunMode(int number) {
  if (number != sflowStandby && number != sflowActive) Vek::throwRangeException("SflowRunMode");
  return static_cast<SflowRunMode>(number);
}

/// Raises RangeException for a text that names no run mode.
inline SflowRunMode toSflowRunMode(std::string_view name) {
  if (name == "sflowStandby") return sflowStandby;
  if (name == "sflowActive") return sflowActive;
  Vek::throwRangeException("SflowRunMode");
}

inline std::ostream& operator<<(std::ostream& out, SflowRunMode mode) {
  if (mode == sflowStandby) return out << "sflowStandby";
  if (mode == sflowActive) return out << "sflowActive";
  return out << "SflowRunMode(" << static_cast<int>(mode) << ")";
}

/// The one holder of the run mode. Only the redundancy machine writes it.
class RunModeContainer final : public Vek::PtrInterface {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onRunMode() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};

  static constexpr Vek::AttributeId runModeId{"runMode", 130};

  SflowRunMode runMode() const { return runMode_; }
  void runModeIs(SflowRunMode mode) {
    if (std::exchange(runMode_, mode) != mode) {
      observers.notify(runModeId, &NotifieeConst::onRunMode);
    }
  }

 private:
  SflowRunMode runMode_ = sflowStandby;
};

inline Vek::Ptr<RunModeContainer> runModeContainerFactory() {
  return Vek::make<RunModeContainer>();
}

/// The container's run mode; without a container the agent stands by.
inline SflowRunMode runModeOf(const Vek::Ptr<const RunModeContainer>& container) {
  return container ? container->runMode() : sflowStandby;
}

}  // namespace Sflow
