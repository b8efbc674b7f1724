#pragma once

#include "Strovane/Plugin.h"
#include "Vek/EventLoop.h"
#include "host/Switch.h"

namespace Bench {

/// The real plug-in, loaded into this process and started on a switch.
class LoadedAgent {
 public:
  explicit LoadedAgent(const std::filesystem::path& stateFile) {
    switch_.load(stateFile);
    agent_->entityManagerIs(switch_.entityManager());
    agent_->redundancyStatusIs(switch_.redundancyStatus());
    agent_->doInit();
    Vek::eventLoop().settle();
  }

  Host::Switch& theSwitch() { return switch_; }

 private:
  Strovane::Plugin plugin_{SFLOW_PLUGIN};
  Host::Switch switch_;
  Vek::Ptr<Strovane::CAgent> agent_ = plugin_.newAgent("Sflow::CAgent::Agent", "Sflow");
};

}  // namespace Bench
