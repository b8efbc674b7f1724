// The manager publishes each VRF's status entry. In standby the published entries stay as they are;
// the next change to active copies every entry again and removes those whose VRF has gone.

#include "Sflow/Agent/SflowSmManager.h"
#include "Sflow/Trace.h"

namespace Sflow::Agent {
namespace {

/// A collector that is absent or empty is not published.
template <class Addr>
void mirrorCollector(const SflowVrfStatus& local, SflowVrfStatus& published,
                     const Vek::String8& host) {
  using Family = Collectors<Addr>;
  const auto& collector = Family::of(local)[host];
  // A host without a collector compares equal to the default pair, so one test covers both absent
  // and empty. The delete also serves hosts that the sweeps below find only on the published side.
  if (collector == Pexon::AddrAndPort<Addr>()) {
    (published.*Family::del)(host);
  } else {
    (published.*Family::is)(host, collector);
  }
}

}  // namespace

// Brings one VRF into line, whichever way it changed. A VRF with a local entry is copied whole
// through its reactor, and one without is removed from the published status if publishing() allows
// it.
void SflowSmManager::handleLocalSflowVrfStatus(const L3::VrfName& vrf) {
  VEK_TRACE(Trace::agent, 8,
            "void Sflow::Agent::SflowSmManager::handleLocalSflowVrfStatus(L3::VrfName)" << " for "
                                                                                        << vrf);
  if (localStatus()->sflowVrfStatus(vrf)) {
    // A local entry may have no reactor, and then nothing is copied here.
    if (const auto& reactor = localSflowVrfStatus(vrf)) reactor->handleInitialized();
  } else if (publishing()) {
    status()->sflowVrfStatusDel(vrf);
  }
}

void SflowSmManager::handleLocalSflowVrfStatus() {
  VEK_TRACE(Trace::agent, 8, "void Sflow::Agent::SflowSmManager::handleLocalSflowVrfStatus()");
  // The published side is walked second to find VRFs that are gone locally. With a and b local and
  // b and c published, the first pass copies a and b, and the second removes c. A VRF on both
  // sides is copied twice, with the same result.
  for (const auto& side : {localStatus(), status()}) {
    for (const L3::VrfName& vrf : side->sflowVrfStatus().keys()) handleLocalSflowVrfStatus(vrf);
  }
}

// Common start of the handlers: it traces the call and gives the entry to write to. Null means
// standby or that no entry is bound yet, and the caller must then write nothing. The pointer does
// not own the entry.
SflowVrfStatus* SflowSmManager::VekLocalSflowVrfStatus::enter(const char* signature) const {
  VEK_TRACE(Trace::agent, 8, signature << " for " << key());
  return active() ? sflowVrfStatus().get() : nullptr;
}

void SflowSmManager::VekLocalSflowVrfStatus::handleInitialized() {
  enter("void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleInitialized()");
  runModeContainerIs(owner().runModeContainer());
  // In standby the function ends here, before an entry is created or a value written.
  if (!active() || !owner().status()) return;
  // Binding the published entry has to come before the handlers, because enter() hands them the
  // entry that is bound here. With none bound they would all return without copying.
  sflowVrfStatusIs(owner().status()->sflowVrfStatusIs(key()));
  handleSrcIpAddr();
  handleSrcIp6Addr();
  handleCollectorIpAndPort();
  handleCollectorIp6AndPort();
  handleSendSflowDatagrams();
  handleSendingSflowDatagrams();
  handleBindErrors();
}

// Copies the same values as handleInitialized() but binds nothing: it writes to the entry that is
// already bound, and does nothing if there is none.
void SflowSmManager::VekLocalSflowVrfStatus::onRebound() {
  handleSrcIpAddr();
  handleSrcIp6Addr();
  handleBindErrors();
  handleSendingSflowDatagrams();
  handleSendSflowDatagrams();
  handleCollectorIpAndPort();
  handleCollectorIp6AndPort();
}

void SflowSmManager::VekLocalSflowVrfStatus::handleRunMode() {
  VEK_TRACE(Trace::agent, 8,
            "void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleRunMode()");
  // The whole start is run again, since the values may have changed while the handlers were held
  // back in standby.
  handleInitialized();
}

void SflowSmManager::VekLocalSflowVrfStatus::handleDelete() {
  enter("void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleDelete()");
  // The entry is removed by key from the owner's status, so this works even if this reactor has
  // bound none. In standby it stays, and the sweep in handleLocalSflowVrfStatus() removes it
  // later.
  if (active() && owner().status()) owner().status()->sflowVrfStatusDel(key());
}

void SflowSmManager::VekLocalSflowVrfStatus::handleSrcIpAddr() {
  auto* published =
      enter("void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleSrcIpAddr()");
  if (published) published->srcIpAddrIs(notifier()->srcIpAddr());
}

void SflowSmManager::VekLocalSflowVrfStatus::handleSrcIp6Addr() {
  auto* published =
      enter("void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleSrcIp6Addr()");
  if (published) published->srcIp6AddrIs(notifier()->srcIp6Addr());
}

void SflowSmManager::VekLocalSflowVrfStatus::handleBindErrors() {
  auto* published =
      enter("void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleBindErrors()");
  if (!published) return;
  // Both address families are written together, so a change to either error publishes the pair.
  published->srcIpAddrBindErrorIs(notifier()->srcIpAddrBindError());
  published->srcIp6AddrBindErrorIs(notifier()->srcIp6AddrBindError());
}

void SflowSmManager::VekLocalSflowVrfStatus::handleSendSflowDatagrams() {
  auto* published = enter(
      "void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleSendSflowDatagrams()");
  if (published) published->sendSflowDatagramsIs(notifier()->sendSflowDatagrams());
}

void SflowSmManager::VekLocalSflowVrfStatus::handleSendingSflowDatagrams() {
  auto* published = enter(
      "void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleSendingSflowDatagrams()");
  if (published) published->sendingSflowDatagramsIs(notifier()->sendingSflowDatagrams());
}

void SflowSmManager::VekLocalSflowVrfStatus::handleCollectorIpAndPort(const Vek::String8& host) {
  auto* published = enter(
      "void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleCollectorIpAndPort(Vek::String)");
  if (published) mirrorCollector<Pexon::IpAddr>(*notifier(), *published, host);
}

void SflowSmManager::VekLocalSflowVrfStatus::handleCollectorIpAndPort() {
  // Const here because the list below needs both pointers to have one type, and the notifier's is
  // const. The writes go through the handler for a single host, which fetches the entry again.
  const auto* published = enter(
      "void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleCollectorIpAndPort()");
  if (!published) return;
  // With hosts h1 local and h1 and h2 published, the first pass writes h1. The second writes it
  // again and deletes h2, whose local collector is empty.
  for (const auto* side : {notifier().get(), published}) {
    for (const auto& host : side->collectorIpAndPort().keys()) handleCollectorIpAndPort(host);
  }
}

void SflowSmManager::VekLocalSflowVrfStatus::handleCollectorIp6AndPort(const Vek::String8& host) {
  auto* published = enter(
      "void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleCollectorIp6AndPort(Vek::String)");
  if (published) mirrorCollector<Pexon::Ip6Addr>(*notifier(), *published, host);
}

void SflowSmManager::VekLocalSflowVrfStatus::handleCollectorIp6AndPort() {
  const auto* published = enter(
      "void Sflow::Agent::SflowSmManager::VekLocalSflowVrfStatus::handleCollectorIp6AndPort()");
  if (!published) return;
  // The same two passes as for IPv4: the second is what removes hosts that only the published
  // entry still has.
  for (const auto* side : {notifier().get(), published}) {
    for (const auto& host : side->collectorIp6AndPort().keys()) handleCollectorIp6AndPort(host);
  }
}

}  // namespace Sflow::Agent
