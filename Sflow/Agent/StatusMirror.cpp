// The manager publishes the status-wide flags and the polled interfaces as they change, and the
// counters when it is asked to.

#include <algorithm>
#include <array>

#include "Sflow/Agent/SflowSmManager.h"
#include "Sflow/Trace.h"

namespace Sflow::Agent {
namespace {

// One counter of the status as a pair of member pointers, so that clearing and publishing run over
// the same table. A counter added to the table joins both loops at once, provided its accessors
// have these exact signatures.
struct Counter {
  const U64& (Status::*get)() const;
  void (Status::*set)(const U64&);
};

constexpr std::array<Counter, 5> counters = {{
    {&Status::totalPackets, &Status::totalPacketsIs},
    {&Status::swSamples, &Status::swSamplesIs},
    {&Status::samplePool, &Status::samplePoolIs},
    {&Status::datagrams, &Status::datagramsIs},
    {&Status::samplesDiscarded, &Status::samplesDiscardedIs},
}};

}  // namespace

// Carries the notifier's flag into the local status, the opposite way to
// handleSendSflowDatagrams(), which copies it out. There is no publishing() test here: the only
// condition is that a local status exists.
void SflowSmManager::VekStatus::onSendSflowDatagrams() {
  if (const auto& local = owner().localStatus()) {
    local->sendSflowDatagramsIs(notifier()->sendSflowDatagrams());
  }
}

void SflowSmManager::VekStatus::onSendingSflowDatagrams() {
  if (const auto& local = owner().localStatus()) {
    local->sendingSflowDatagramsIs(notifier()->sendingSflowDatagrams());
  }
}

// A status-wide flag is true when at least one VRF has it set, so it is false when there are no
// VRFs.
void SflowSmManager::deriveSendFlags() {
  const auto anyVrf = [this](auto flag) {
    return std::ranges::any_of(localStatus()->sflowVrfStatus().items(),
                               [flag](const auto& vrf) { return (*vrf.second.*flag)(); });
  };
  // The send flag comes first, for setting it reopens the sockets.
  localStatus()->sendSflowDatagramsIs(anyVrf(&SflowVrfStatus::sendSflowDatagrams));
  // anyVrf reads the VRFs at the time of the call, so this sees what reopening the sockets has
  // done to their flags. A value worked out before the write above could be stale.
  localStatus()->sendingSflowDatagramsIs(anyVrf(&SflowVrfStatus::sendingSflowDatagrams));
}

// Each handler tests publishing() for itself, so this does nothing but trace while that is false.
// The counters and the polled interfaces are not included.
void SflowSmManager::mirrorFlags() {
  handleSendingSflowDatagrams();
  handleSendSflowDatagrams();
  handleLocalStatusOutputInterface();
  handleLocalStatusSwitchExtension();
  handleLocalStatusRouterExtension();
  handlePollingEnabled();
}

void SflowSmManager::handleSendingSflowDatagrams() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowSmManager::handleSendingSflowDatagrams()");
  if (publishing()) status()->sendingSflowDatagramsIs(localStatus()->sendingSflowDatagrams());
}

void SflowSmManager::handleSendSflowDatagrams() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowSmManager::handleSendSflowDatagrams()");
  if (publishing()) status()->sendSflowDatagramsIs(localStatus()->sendSflowDatagrams());
}

void SflowSmManager::handleLocalStatusOutputInterface() {
  VEK_TRACE(Trace::agent, 8,
            "void Sflow::Agent::SflowSmManager::handleLocalStatusOutputInterface()");
  if (publishing()) status()->outputInterfaceIs(localStatus()->outputInterface());
}

void SflowSmManager::handleLocalStatusSwitchExtension() {
  VEK_TRACE(Trace::agent, 8,
            "void Sflow::Agent::SflowSmManager::handleLocalStatusSwitchExtension()");
  if (publishing()) status()->switchExtensionIs(localStatus()->switchExtension());
}

void SflowSmManager::handleLocalStatusRouterExtension() {
  VEK_TRACE(Trace::agent, 8,
            "void Sflow::Agent::SflowSmManager::handleLocalStatusRouterExtension()");
  if (publishing()) status()->routerExtensionIs(localStatus()->routerExtension());
}

void SflowSmManager::handlePollingEnabled() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowSmManager::handlePollingEnabled()");
  if (publishing()) status()->pollingEnabledIs(localStatus()->pollingEnabled());
}

void SflowSmManager::handleLocalRunIntfForPolling(Pexon::IntfId intf) {
  VEK_TRACE(
      Trace::agent, 8,
      "void Sflow::Agent::SflowSmManager::handleLocalRunIntfForPolling(Pexon::IntfId)" << intf);
  if (!publishing()) return;
  // The published table either gets true or loses the entry; false is not stored. The delete is
  // made only when there is an entry to remove.
  if (localStatus()->runIntfForPolling(intf)) {
    status()->runIntfForPollingIs(intf, true);
  } else if (status()->runIntfForPolling(intf)) {
    status()->runIntfForPollingDel(intf);
  }
}

void SflowSmManager::handleLocalRunIntfForPolling() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowSmManager::handleLocalRunIntfForPolling()");
  // The run mode decides only this trace. Whether anything is copied hangs on publishing() below.
  if (runMode() != sflowActive) {
    VEK_TRACE(Trace::agent, 8, "In Standby mode, not syncing local status to sflow status");
  }
  if (!publishing()) return;
  // The local side brings in what is missing, the published side finds what is stale. With
  // interfaces 1 and 2 local and 2 and 3 published, the first pass writes 1 and 2, and the second
  // deletes 3.
  for (const auto& side : {localStatus(), status()}) {
    for (const Pexon::IntfId intf : side->runIntfForPolling().keys()) {
      handleLocalRunIntfForPolling(intf);
    }
  }
}

// Zeroes the local counters only. The published ones keep their values until doUpdateCounters()
// next copies them.
void SflowSmManager::handleCountersCleared() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowSmManager::handleCountersCleared()");
  if (!localStatus()) return;
  for (const Counter& counter : counters) (*localStatus().*counter.set)(0);
  if (sflowControlSm() && sflowControlSm()->apiReceiver()) {
    sflowControlSm()->apiReceiver()->sequenceNumIs(0);
  }
}

void SflowSmManager::handleCounterUpdateRequest() {
  const Vek::Seconds requestTime = counterConfig()->counterUpdateRequestTime();
  VEK_TRACE(
      Trace::agent, 8,
      "SflowSmManager::" << "handleCounterUpdateRequest" << "(requestTime=" << requestTime << ")");
  if (!status()) return;
  // A request is known by its time. With a published time of 90, a request of 100 copies the
  // counters and moves the time to 100; the same request seen again finds 100 >= 100 and is
  // skipped.
  if (status()->counterUpdateTime() >= requestTime) {
    VEK_TRACE(Trace::agent, 0, "handleCounterUpdateRequest: status >= config");
  } else {
    doUpdateCounters();
  }
}

void SflowSmManager::doUpdateCounters() {
  // Leaving here keeps the published time as it was, so the request still counts as unanswered
  // when it is next handled.
  if (!publishing() || !counterConfig()) return;
  for (const Counter& counter : counters) (*status().*counter.set)((*localStatus().*counter.get)());
  // Written after the counters, so that the new time is not published ahead of the values it
  // stands for. It is the request's time and not the clock's, which is what the comparison in
  // handleCounterUpdateRequest() needs.
  status()->counterUpdateTimeIs(counterConfig()->counterUpdateRequestTime());
}

}  // namespace Sflow::Agent
