#pragma once

#include "Sflow/Api/IntfReporter.h"

namespace Sflow::Api {

/// An interface's counter poller in the encoder. The encoder points back at it, so no tick may
/// follow the drop of a poller that has not been through doPrepareToDie().
class Poller final : public IntfReporter {
 public:
  using IntfReporter::IntfReporter;

  void doInstantiate();
  void doPrepareToDie();
  _SFLPoller* poller() const { return poller_; }

  /// Without a receiver it is not polled.
  void receiverIs(const Vek::Ptr<Receiver>& receiver);
  /// In seconds; 0 is never.
  U32 interval() const;
  void intervalIs(U32 seconds);
  void doResetCountersSeqNo();

 private:
  _SFLPoller* poller_ = nullptr;
};

/// A poller that is instantiated already.
Vek::Ptr<Poller> pollerFactory(Pexon::IntfId intfId, const Vek::Ptr<Agent>& agent,
                               const Vek::Ptr<DataSource>& dataSource);

/// The encoder's counter function; `context` is the Poller, whose data source writes the sample.
void counterCallback(void* context, _SFLPoller* poller, _SFLCounters_sample* sample);

}  // namespace Sflow::Api
