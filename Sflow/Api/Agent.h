#pragma once

#include <memory>

#include "Model/Ip.h"
#include "Model/Sflow.h"
#include "Sfl/Sfl.h"
#include "Sflow/Api/Outbox.h"
#include "Sflow/Api/Socket.h"
#include "Vek/EventLoop.h"

namespace Sflow::Api {

/// Owns the encoder's agent and each VRF's sockets. Its receiver, samplers and pollers keep it
/// alive; when it goes it closes the sockets, which clears every VRF's `sendingSflowDatagrams`.
class Agent final : public Vek::Entity {
 public:
  Agent(const Vek::Name& name, Vek::Ptr<const Config> sflowConfig, Vek::Ptr<Status> sflowStatus,
        Vek::Ptr<const Ip::AllVrfStatusLocal> allVrfStatusLocal);
  ~Agent() override { handleDestroyed(); }

  const Vek::Ptr<const Config>& sflowConfig() const { return sflowConfig_; }
  const Vek::Ptr<Status>& sflowStatus() const { return sflowStatus_; }
  const Vek::Ptr<const Ip::AllVrfStatusLocal>& allVrfStatusLocal() const {
    return allVrfStatusLocal_;
  }
  _SFLAgent* agent() const { return agent_.get(); }
  Outbox& outbox() { return outbox_; }

  /// Polls the pollers that are due and sends what has been gathered. Call it once a second.
  ///
  /// A tick that would hold the event loop for longer than `longestTickPass` goes on over the
  /// passes that follow, as a wake-up that is late, so that the host keeps listening to what
  /// comes meanwhile. The pollers of a tick that comes before the last one is over join it.
  void doTick();
  static constexpr Vek::Seconds longestTickPass = 0.01;

  /// Opens those of the VRF's sockets that are closed, if it has a socket object.
  void doOpenSocket(const L3::VrfName& vrfName);
  /// Closes them, ends their retries and clears the VRF's `sendingSflowDatagrams`.
  void doCloseSocket(const L3::VrfName& vrfName);

  VEK_TABLE(L3::VrfName, Vek::Ptr<Socket>, sendSocket)
  /// The VRF's socket object, which is made when it is missing.
  Vek::Ptr<Socket> sendSocketIs(const L3::VrfName& vrfName);

  /// The index that the encoder will give to the next receiver.
  VEK_FIELD(U32, rxrNum, 1)
  VEK_FIELD(U32, numTicks)
  VEK_FIELD(bool, initialized)
  void rxrNumInc(U32 amount) { rxrNum_ += amount; }
  void numTicksInc(U32 amount) { numTicks_ += amount; }

 private:
  /// The rest of a tick that was too long for one pass of the loop.
  class TickRest final : public Vek::Alarm {
   public:
    explicit TickRest(Agent& agent) : agent_(agent) {}
    /// When the first tick of those still under way came.
    Vek::Seconds due = Vek::never;

   private:
    void fire() override;
    Agent& agent_;
  };

  void goOnWithTick();
  void handleInitialized();
  void handleDestroyed();
  void doInitializeSFLAgent();
  void doDestroySFLAgent();

  /// None for a VRF that lacks a namespace of its own: it must never send from the default one.
  std::optional<Pexon::NamespaceName> namespaceOf(const L3::VrfName& vrfName) const;

  Vek::Ptr<const Config> sflowConfig_;
  Vek::Ptr<Status> sflowStatus_;
  Vek::Ptr<const Ip::AllVrfStatusLocal> allVrfStatusLocal_;
  std::unique_ptr<_SFLAgent> agent_;
  Outbox outbox_{sflowStatus_};
  TickRest tickRest_{*this};
};

inline Vek::Ptr<Agent> agentFactory(
    const Vek::Name& name, const Vek::Ptr<const Config>& sflowConfig,
    const Vek::Ptr<Status>& sflowStatus,
    const Vek::Ptr<const Ip::AllVrfStatusLocal>& allVrfStatusLocal) {
  return Vek::make<Agent>(name, sflowConfig, sflowStatus, allVrfStatusLocal);
}

/// The encoder's error function. A failed send's record has the collector as its subject.
void errorFnCallback(void* context, _SFLAgent* agent, const char* text);

}  // namespace Sflow::Api
