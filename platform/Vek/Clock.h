#pragma once

#include "Vek/Attribute.h"
#include "Vek/EventLoop.h"

namespace Vek {

/// The monotonic clock, as a machine watches it. The wake-up time belongs to each reactor, so one
/// clock serves any number of them.
class Clock final : public Entity {
 public:
  /// timeMinIs(t) makes onTime() run once, on the first pass of the loop at or after t.
  class NotifieeConst : public Notifiee, public Alarm {
   public:
    virtual void onTime() {}

   protected:
    void onUnbound() override { timeMinIs(never); }

   private:
    void fire() final;
  };
  Observers<NotifieeConst> observers{*this};

  using Entity::Entity;
};

/// The settings of the event loop, and its clock.
class ActivityManagerConfig final : public Entity {
 public:
  using Entity::Entity;

  const Ptr<const Clock>& clock() const { return clock_; }

  /// What the agent asked for. This loop has no other way to wait.
  VEK_FIELD(bool, useEpoll)

 private:
  Ptr<const Clock> clock_ = make<Clock>("clock");
};

/// The process's one activity manager configuration, made on first use.
const Ptr<ActivityManagerConfig>& activityManager();

namespace ActivityFacility {

inline const Ptr<ActivityManagerConfig>& activityManagerConfig() { return activityManager(); }
inline const Ptr<const Clock>& clock() { return activityManager()->clock(); }

}  // namespace ActivityFacility
}  // namespace Vek
