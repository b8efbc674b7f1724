/*
 * Ties the sFlow encoder's agent to the event loop and to a socket object for each VRF.
 * Construction makes the sockets, opens those whose VRF asks for it and then sets up the encoder,
 * which calls back with this agent as its context. Each tick is worked off in steps, and an alarm
 * takes up what does not fit in one pass. Destruction closes the sockets before it releases the
 * encoder's agent. The shared status is read to decide what to open and written when sockets
 * close.
 */
#include "Sflow/Api/Agent.h"

#include "Sflow/Api/SendDatagram.h"
#include "Sflow/Trace.h"

namespace Sflow::Api {

Agent::Agent(const Vek::Name& name, Vek::Ptr<const Config> sflowConfig,
             Vek::Ptr<Status> sflowStatus, Vek::Ptr<const Ip::AllVrfStatusLocal> allVrfStatusLocal)
    : Entity(name),
      sflowConfig_(std::move(sflowConfig)),
      sflowStatus_(std::move(sflowStatus)),
      allVrfStatusLocal_(std::move(allVrfStatusLocal)) {
  // Called from the body, when all members exist. The outbox is built from sflowStatus_, which
  // must therefore stay declared ahead of it.
  handleInitialized();
}

void Agent::handleInitialized() {
  VEK_TRACE(Trace::api, 9, "void Sflow::Api::Agent::handleInitialized()");
  for (const L3::VrfName& vrfName : sflowStatus_->sflowVrfStatus().keys()) {
    sendSocketIs(vrfName);
    if (sflowStatus_->sflowVrfStatus(vrfName)->sendSflowDatagrams()) doOpenSocket(vrfName);
  }
  // The sockets above are opened while agent() is still null, so opening one must not depend on
  // the encoder.
  doInitializeSFLAgent();
  initializedIs(true);
}

void Agent::handleDestroyed() {
  VEK_TRACE(Trace::api, 9, "void Sflow::Api::Agent::handleDestroyed()");
  for (const L3::VrfName& vrfName : sendSocket().keys()) doCloseSocket(vrfName);
  doDestroySFLAgent();
}

void Agent::doInitializeSFLAgent() {
  constexpr U32 subAgentId = 0;
  agent_ = std::make_unique<_SFLAgent>();
  const std::time_t now = Vek::system().time();
  // Both addresses are zero for now: each datagram carries that of the VRF it is sent from.
  VEK_TRACE(Trace::api, 3, "sfl_agent_init ipv4 addr: " << 0);
  VEK_TRACE(Trace::api, 3, "sfl_agent_init ipv6 addr: " << Pexon::ip6AddrZero);
  VEK_TRACE(Trace::api, 3, "sfl_agent_init( " << name() << " )");
  // The encoder keeps `this` as its context and gives it back to the callbacks, which cast it to
  // Agent. Boot time and current time are the same moment.
  sfl_agent_init(agent(), Pexon::IpAddr(), Pexon::ip6AddrZero, subAgentId, now, now, this, nullptr,
                 nullptr, errorFnCallback, sendDatagramCallback);
}

void Agent::doDestroySFLAgent() {
  VEK_TRACE(Trace::api, 0, "Sflow::Api::Agent Currently Dying");
  sfl_agent_release(agent());
  agent_.reset();
}

void Agent::doTick() {
  VEK_TRACE(Trace::api, 9, "sfl_agent_tick( " << name() << ", " << Vek::system().time() << " )");
  numTicksInc(1);
  sfl_agent_tick_start(agent(), Vek::system().time());
  // Only the first unfinished tick sets the time. If the tick of second 100 is still under way at
  // 101, due stays at 100.
  if (tickRest_.due == Vek::never) tickRest_.due = Vek::now();
  goOnWithTick();
}

void Agent::goOnWithTick() {
  const Vek::Seconds passEnds = Vek::now() + longestTickPass;
  while (sfl_agent_tick_step(agent())) {
    // The clock is read after a step, so each pass makes progress even if one step takes longer
    // than the limit. The alarm is set for a time already past and so counts as late.
    if (Vek::now() >= passEnds) return tickRest_.lateTimeMinIs(tickRest_.due);
  }
  // Clearing due lets the next tick record its own time, and the alarm is disarmed because a tick
  // that joined may have finished its work.
  tickRest_.due = Vek::never;
  tickRest_.timeMinIs(Vek::never);
}

void Agent::TickRest::fire() {
  // A poll may drop the last other handle to the agent.
  const Vek::Ptr<Agent> keep(&agent_);
  // This alarm is a member of the agent and is written to after the steps, so the handle above
  // must last until the call returns.
  agent_.goOnWithTick();
}

Vek::Ptr<Socket> Agent::sendSocketIs(const L3::VrfName& vrfName) {
  if (!sendSocket(vrfName)) sendSocketIs(vrfName, socketFactory(vrfName));
  return sendSocket(vrfName);
}

std::optional<Pexon::NamespaceName> Agent::namespaceOf(const L3::VrfName& vrfName) const {
  // An empty name stands for the default namespace, while nullopt means that no socket may be
  // opened.
  if (vrfName == L3::defaultVrf) return Pexon::NamespaceName();
  const auto& local = allVrfStatusLocal_->vrf(vrfName);
  if (!local || local->networkNamespace().empty()) return std::nullopt;
  return local->networkNamespace();
}

// Both operations end by writing the VRF's flag, whose observers may drop this very agent.

void Agent::doOpenSocket(const L3::VrfName& vrfName) {
  VEK_TRACE(Trace::api, 9,
            "void Sflow::Api::Agent::doOpenSocket(L3::VrfName)" << " for " << vrfName);
  // A handle of its own keeps the socket alive through open(), even if the agent and its table go
  // meanwhile.
  const Vek::Ptr<Socket> socket = sendSocket(vrfName);
  if (!socket) return;
  const auto& config = sflowConfig_->sflowVrfConfig(vrfName);
  const auto netns = namespaceOf(vrfName);
  if (!config || !netns) {
    VEK_TRACE(Trace::api, 1,
              "Not opening sockets for VRF: " << vrfName << ", which has no "
                                              << (config ? "network namespace" : "configuration"));
    socket->stopOpening();
    return;
  }
  socket->srcIntfNameIs(config->srcIntfName());
  socket->sflowVrfStatusIs(sflowStatus_->sflowVrfStatus(vrfName));
  socket->netnsIs(*netns);
  socket->open();
}

void Agent::doCloseSocket(const L3::VrfName& vrfName) {
  constexpr const char* signature = "void Sflow::Api::Agent::doCloseSocket(L3::VrfName)";
  VEK_TRACE(Trace::api, 9, signature << " for " << vrfName);
  Socket* socket = sendSocket(vrfName).get();
  if (!socket) return;
  // Retries end first, so that none can reopen what is closed below.
  socket->stopOpening();
  if (socket->socket4() != Socket::closed) {
    VEK_TRACE(Trace::api, 9,
              signature << " socket4 fd:" << socket->socket4() << " for " << vrfName);
    socket->socket4Is({});
  }
  if (socket->socket6() != Socket::closed) {
    VEK_TRACE(Trace::api, 9,
              signature << " socket6 fd:" << socket->socket6() << " for " << vrfName);
    socket->socket6Is({});
  }
  if (const Vek::Ptr<SflowVrfStatus> status = sflowStatus_->sflowVrfStatus(vrfName)) {
    VEK_TRACE(Trace::api, 9,
              signature << "Setting sendingSflowDatagrams to 0 " << " for " << vrfName);
    // A socket that is not open has no bind that fails.
    status->srcIpAddrBindErrorIs(0);
    status->srcIp6AddrBindErrorIs(0);
    // Last, because nothing of the agent may be touched once the observers have run.
    status->sendingSflowDatagramsIs(false);
  }
}

void errorFnCallback(void* context, _SFLAgent* /*agent*/, const char* text) {
  const SocketAddress* collector =
      context ? static_cast<Agent*>(context)->outbox().failedCollector() : nullptr;
  // The collector is written out only when the record is made.
  VEK_TRACE_ABOUT(
      Trace::api, 0,
      collector ? collector->stringValue() : std::string(Vek::TraceRecord::unknownSubject),
      (text ? text : ""));
}

}  // namespace Sflow::Api
