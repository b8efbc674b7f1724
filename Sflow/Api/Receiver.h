#pragma once

#include "Sflow/Api/Agent.h"

namespace Sflow::Api {

/// The encoder's receiver, to which all of an agent's samplers and pollers report. Its settings
/// live in the encoder, which frees it with the agent.
class Receiver final : public Vek::Entity {
 public:
  Receiver(const Vek::Name& name, Vek::Ptr<Agent> agent);

  const Vek::Ptr<Agent>& agent() const { return agent_; }
  /// Its index in the encoder.
  U32 id() const { return id_; }

  Vek::String8 owner() const;
  void ownerIs(const Vek::String8& owner);
  U32 timeout() const;
  void timeoutIs(U32 seconds);
  U32 maxDatagram() const;
  void maxDatagramIs(U32 size);
  /// The number of the last datagram: after sequenceNumIs(0) the next one is number 1.
  U32 sequenceNum() const;
  void sequenceNumIs(U32 number);

 private:
  void doInstantiate();

  Vek::Ptr<Agent> agent_;
  _SFLReceiver* receiver_ = nullptr;
  U32 id_ = 0;
  /// The encoder refers to this text.
  Vek::String8 ownerStr_;
};

inline Vek::Ptr<Receiver> receiverFactory(const Vek::Name& name, const Vek::Ptr<Agent>& agent) {
  return Vek::make<Receiver>(name, agent);
}

}  // namespace Sflow::Api
