/*
 * Supplies a Port to be watched and a Watcher that reacts to it. A change to the port's speed or
 * VLANs reaches the Watcher's reactor, which passes it to handle(), where the test's action runs
 * before the event is logged. Failures reach the same log by a separate path.
 */
#pragma once

#include <functional>
#include <vector>

#include "Vek/Machine.h"

namespace Fixtures {

class Port final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onSpeed() {}
    virtual void onVlan(int) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_ATTRIBUTE(double, speed, onSpeed)
  VEK_COLLECTION(int, bool, vlan, onVlan)
};

using Log = std::vector<std::string>;

struct WatcherInputs {
  int key = 0;
  Vek::Ptr<Port> port;
  VEK_INPUT_NAMES(key, port)
};

/// A machine whose handlers the test supplies.
class Watcher final : public Vek::Machine<WatcherInputs> {
  struct VekPort : Vek::Reactor<Port, Watcher> {
    void onSpeed() override { owner().handle("speed"); }
    void onVlan(int vlan) override { owner().handle("vlan " + std::to_string(vlan)); }
    void onRebound() override { owner().handle("rebound " + notifier()->name()); }
    void onNotificationException(Vek::AttributeId attribute) override {
      // Writes to the log directly, since handle() would run the action again, which may be what
      // threw.
      owner().heard.push_back("failed " + std::string(attribute.name));
    }
  };

 public:
  static Vek::Ptr<Watcher> WatcherIs(Inputs inputs) {
    return Vek::make<Watcher>(std::move(inputs));
  }
  explicit Watcher(Inputs inputs) : Machine(std::move(inputs)) {}
  ~Watcher() override {
    if (onDestroyed) onDestroyed();
  }

  void handle(const std::string& event) {
    // The action goes first, so an event whose action throws is missing from the log.
    if (action) action();
    heard.push_back(event);
  }

  VEK_INPUT(VekPort, port)
  std::function<void()> action;
  std::function<void()> onDestroyed;
  Log heard;
};

}  // namespace Fixtures
