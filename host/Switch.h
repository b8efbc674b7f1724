#pragma once

#include <filesystem>

#include "host/AgentNotices.h"
#include "host/NamespaceFolder.h"
#include "host/Refusal.h"
#include "host/Say.h"
#include "host/Writer/ModelWriter.h"

namespace Host {

/// The switch that the agent runs on: its state, the state database that shows it, and the
/// hardware. It starts in the default state. It looks for its namespaces in `netnsFolder`.
class Switch {
 public:
  explicit Switch(const std::filesystem::path& netnsFolder = Host::netnsFolder,
                  Say say = sayOnStandardError);
  Switch(const Switch&) = delete;
  Switch& operator=(const Switch&) = delete;

  /// Applies a JSON merge patch; a state file is a patch of the default state. Both throw Refusal,
  /// or DeviceRefusal, and then have changed nothing; a failure while the change is written, such
  /// as running out of memory, is taken back too. A change that cannot be taken back is said, and
  /// throws Unrecoverable.
  void load(const std::filesystem::path& file);
  void patch(std::string_view json);

  const Vek::Ptr<Tolvo::EntityManager>& entityManager() const { return models_.entityManager; }
  const Vek::Ptr<Redundancy::RedundancyStatus>& redundancyStatus() const {
    return models_.redundancyStatus;
  }
  const Models& models() const { return models_; }
  Hardware& hardware() { return hardware_; }
  const State& state() const { return state_; }
  const Say& say() const { return say_; }

 private:
  void apply(std::istream& json);

  Models models_;
  Hardware hardware_;
  State state_;
  ModelWriter writer_;
  Say say_;
  SilentCollectors silentCollectors_{models_.status, say_};
};

}  // namespace Host
