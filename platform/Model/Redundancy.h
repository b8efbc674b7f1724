#pragma once

#include <array>
#include <iosfwd>
#include <string_view>

#include "Vek/Attribute.h"

namespace Redundancy {

/// Only under `stateful` does a standby supervisor run its agents.
enum class RedundancyProtocol : U8 { unknown = 0, simplex = 1, stateless = 2, stateful = 3 };

enum class RedundancyMode : U8 {
  unknown = 0,
  disabled = 1,
  starting = 2,
  standby = 3,
  switchover = 4,
  active = 5,
};

/// The stages of a switchover that a status reports; the agent waits for "CriticalServices".
inline constexpr std::array<std::string_view, 1> switchoverStages = {"CriticalServices"};

std::ostream& operator<<(std::ostream& out, RedundancyProtocol protocol);
std::ostream& operator<<(std::ostream& out, RedundancyMode mode);

/// This supervisor's role.
class RedundancyStatus final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onProtocol() {}
    virtual void onMode() {}
    virtual void onSwitchoverStage(const Vek::String8&) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_ATTRIBUTE(RedundancyProtocol, protocol, onProtocol, RedundancyProtocol::simplex)
  VEK_ATTRIBUTE(RedundancyMode, mode, onMode, RedundancyMode::active)
  /// Whether each stage of a switchover is complete.
  VEK_COLLECTION(Vek::String8, bool, switchoverStage, onSwitchoverStage)
};

}  // namespace Redundancy
