/*
 * Creates a library poller for one interface and gives it the configured interval and, while
 * datagrams are to be sent, the receiver. Construction does all of this; later interval changes
 * arrive through the config reactor, whereas a change of the sending flag takes effect only when
 * the owner calls doSetReceiverInPoller.
 */
#include "Sflow/Control/PollerSm.h"

#include "Sflow/Trace.h"

namespace Sflow {
namespace {

/// The low 32 bits of the whole seconds; 0 for what is no number or does not fit 64 bits.
U32 toLibraryInterval(Vek::Seconds interval) {
  constexpr double limit = 0x1p63;
  // 20.9 gives 20, and -1 wraps to 4294967295. The upper bound is exclusive because 2^63 itself no
  // longer fits S64; NaN fails both comparisons.
  const bool fits = interval >= -limit && interval < limit;
  return fits ? static_cast<U32>(static_cast<S64>(interval)) : 0;
}

}  // namespace

Vek::Ptr<PollerSm> PollerSm::PollerSmIs(Inputs inputs) {
  return Vek::make<PollerSm>(std::move(inputs));
}

PollerSm::PollerSm(Inputs inputs) : Machine(std::move(inputs)) { handleInitialized(); }

void PollerSm::handleInitialized() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::PollerSm::handleInitialized()");
  initializedIs(true);
  pollerIs(Api::pollerFactory(inputs_.intfName, inputs_.agent, inputs_.ds));
  // This call and the next use the poller without a test, so it has to be stored first.
  handlePollingInterval();
  doSetReceiverInPoller();
}

void PollerSm::handlePollingInterval() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::PollerSm::handlePollingInterval()");
  poller()->intervalIs(toLibraryInterval(sflowConfig()->pollingInterval()));
}

void PollerSm::doSetReceiverInPoller() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::PollerSm::doSetReceiverInPoller()");
  poller()->receiverIs(inputs_.sflowStatus->sendSflowDatagrams() ? inputs_.receiver : nullptr);
}

void PollerSm::doPrepareToDie() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::PollerSm::doPrepareToDie()");
  poller()->doPrepareToDie();
}

}  // namespace Sflow
