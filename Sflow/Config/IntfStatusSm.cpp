/*
 * Works out, for a port or a LAG, whether its sampling and polling entries are present, and
 * records which LAG each member port belongs to. Any change of link, forwarding model, disabled
 * setting or membership leads to handleIntfStatusChange, which decides from scratch out of current
 * values. A LAG machine first writes the shared membership map, then asks ConfigSm for the
 * member's port machine and has it decide again, since the port reads that map.
 */
#include "Sflow/Config/IntfStatusSm.h"

#include "Sflow/Config/ConfigSm.h"
#include "Sflow/Sampling/Interfaces.h"
#include "Sflow/Trace.h"

namespace Sflow {

Vek::Ptr<EthIntfStatusSm> EthIntfStatusSm::EthIntfStatusSmIs(Inputs inputs) {
  return Vek::make<EthIntfStatusSm>(std::move(inputs));
}

// For a LAG this runs as the base constructor and calls this class's own handleInitialized, so the
// LAG's entries are decided before its members are followed.
EthIntfStatusSm::EthIntfStatusSm(Inputs inputs) : Machine(std::move(inputs)) {
  handleInitialized();
}

void EthIntfStatusSm::handleInitialized() {
  VEK_TRACE(Trace::sm, 8, "virtual void Sflow::EthIntfStatusSm::handleInitialized()");
  initializedIs(true);
  handleIntfStatusChange();
}

void EthIntfStatusSm::handleIntfStatusChange() {
  const Pexon::IntfId intf = intfId();
  VEK_TRACE(Trace::sm, 8, "void Sflow::EthIntfStatusSm::handleIntfStatusChange()" << intf);
  HwConfig& hwConfig = *inputs_.sflowHwConfig;
  Status& status = *inputs_.sflowStatus;

  // Any one of these rules out sampling and polling alike. The status must not be null here;
  // ConfigSm makes a machine only for an interface that has one.
  if (intfStatus()->linkStatus() != Interface::LinkStatus::up ||
      inputs_.sflowConfig->disabledIntf(intf) || !isValidIntf(intf)) {
    hwConfig.runIntfDel(intf);
    status.runIntfForPollingDel(intf);
    VEK_TRACE(Trace::sm, 2, intf << " is not in runIntf and runIntfForPolling");
    return;
  }
  // Relies on the order of the enumerators: a model placed after dataLink is both sampled and
  // polled, while dataLink and those before it fall through to the member check.
  if (intfStatus()->forwardingModel() > Interface::ForwardingModel::dataLink) {
    hwConfig.runIntfIs(intf, true);
    status.runIntfForPollingIs(intf, true);
    VEK_TRACE(Trace::sm, 2, intf << " is in runIntf & runIntfForPolling");
    return;
  }
  // From here on the interface is not sampled. A port that is up, with model dataLink and an entry
  // in the map, ends with no runIntf entry but true in runIntfForPolling.
  hwConfig.runIntfDel(intf);
  VEK_TRACE(Trace::sm, 2, intf << " not in runIntf");
  // A member's frames are sampled on its LAG, but its counters are its own.
  if (!inputs_.memberIntfToLagIntf->intfIdTable(intf).empty()) {
    status.runIntfForPollingIs(intf, true);
    VEK_TRACE(Trace::sm, 2, intf << " is in runIntfForPolling(LagMember)");
  } else {
    status.runIntfForPollingDel(intf);
    VEK_TRACE(Trace::sm, 2, intf << " is not in runIntfForPolling");
  }
}

// Not called by a destructor; the owner calls it before it retires the machine for good or
// replaces it.
void EthIntfStatusSm::doPrepareToDie() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::EthIntfStatusSm::doPrepareToDie()");
  inputs_.sflowHwConfig->runIntfDel(intfId());
  inputs_.sflowStatus->runIntfForPollingDel(intfId());
}

Vek::Ptr<LagIntfStatusSm> LagIntfStatusSm::LagIntfStatusSmIs(const Inputs& inputs) {
  return Vek::make<LagIntfStatusSm>(inputs);
}

LagIntfStatusSm::LagIntfStatusSm(const Inputs& inputs)
    : EthIntfStatusSm(static_cast<const EthIntfStatusSmInputs&>(inputs)),
      configSm_(inputs.configSm) {
  // Must be set before handleInitialized, which walks the members through it. configSm_ is already
  // set by then, as the member handler needs it.
  lagIntfStatusIs(inputs.lagIntfStatus);
  handleInitialized();
}

void LagIntfStatusSm::handleInitialized() {
  VEK_TRACE(Trace::sm, 8, "virtual void Sflow::LagIntfStatusSm::handleInitialized()");
  handleLagMemberIntfStatusChange();
}

void LagIntfStatusSm::handleLagMemberIntfStatusChange() {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::LagIntfStatusSm::handleLagMemberIntfStatusChange()" << intfId());
  for (const Pexon::IntfId member : lagIntfStatus()->member().keys()) {
    handleLagMemberIntfStatusChange(member);
  }
}

void LagIntfStatusSm::handleLagMemberIntfStatusChange(Pexon::IntfId member) {
  const Pexon::IntfId lag = intfId();
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::LagIntfStatusSm::handleLagMemberIntfStatusChange(Pexon::IntfId)"
                << "PortChannnel: " << lag << " LagMember: " << member);
  MemberIntfToLagIntf& membership = *inputs_.memberIntfToLagIntf;
  // One handler serves joining and leaving, told apart by what the LAG holds now. If a port moves
  // from LAG 1 to LAG 2 and LAG 2 reports first, the map says 2; LAG 1 then finds 2 instead of its
  // own id and leaves the entry.
  if (lagIntfStatus()->member(member)) {
    membership.intfIdTableIs(member, lag);
    VEK_TRACE(Trace::sm, 8, "LagMember added " << member << " to Lag " << lag);
  } else {
    // The LAG that the member has moved to may have reported it first.
    if (membership.intfIdTable(member) == lag) membership.intfIdTableDel(member);
    VEK_TRACE(Trace::sm, 8, "LagMember removed " << member << " from Lag " << lag);
  }
  // Comes after the map is written, because the port's decision reads it. A member without a
  // machine is skipped and reads the map when its machine is made.
  if (const auto memberSm = configSm_->ethIntfStatusSm(member)) memberSm->handleIntfStatusChange();
}

}  // namespace Sflow
