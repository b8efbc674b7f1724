#pragma once

#include "Sflow/Api/DataSource.h"
#include "Sflow/Api/Receiver.h"

namespace Sflow::Api {

/// What an interface's Sampler and Poller share. Either one joins the encoder in doInstantiate()
/// and leaves it in doPrepareToDie(), and its other operations are for the time in between.
class IntfReporter : public Vek::Entity {
 public:
  IntfReporter(Pexon::IntfId intfId, Vek::Ptr<Agent> agent, Vek::Ptr<DataSource> dataSource)
      : intfId_(intfId), agent_(std::move(agent)), dataSource_(std::move(dataSource)) {}

  Pexon::IntfId intfId() const { return intfId_; }
  const Vek::Ptr<Agent>& agent() const { return agent_; }
  const Vek::Ptr<DataSource>& dataSource() const { return dataSource_; }
  const Vek::Ptr<Receiver>& receiver() const { return receiver_; }

 protected:
  static U32 indexOf(const Vek::Ptr<Receiver>& receiver) { return receiver ? receiver->id() : 0; }

  /// How the trace of a registration or a removal ends.
  std::string registrationText() const {
    return agent_->name() + ", " + dataSource_->name() + " ) for " + intfId_.stringValue();
  }

  /// How the trace of a change of receiver ends.
  std::string receiverText(const Vek::Ptr<Receiver>& receiver) const {
    return intfId_.stringValue() + ", " + std::to_string(indexOf(receiver)) + " (" +
           (receiver ? receiver->name() : "") + ") )";
  }

  Pexon::IntfId intfId_;
  Vek::Ptr<Agent> agent_;
  Vek::Ptr<DataSource> dataSource_;
  Vek::Ptr<Receiver> receiver_;
};

}  // namespace Sflow::Api
