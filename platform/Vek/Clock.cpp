/*
 * Turns a due alarm into a guarded onTime() call, and makes the process's one configuration.
 */
#include "Vek/Clock.h"

namespace Vek {

void Clock::NotifieeConst::fire() {
  if (joined()) runGuarded({"time"}, [this] { onTime(); });
}

const Ptr<ActivityManagerConfig>& activityManager() {
  static const auto config = make<ActivityManagerConfig>("activityManager");
  return config;
}

}  // namespace Vek
