/*
 * Turns the counters of an Ethernet interface into sFlow counter samples. Construction fixes the
 * identifier under which the interface reports. At each poll doWriteCountersSample() gathers a
 * generic record, a specific one and, for a LAG member, a LACP record into one sample and passes
 * it to the encoder. It then adds the packets received since the last poll to the status-wide
 * total. The counter source is saved when first found, and the previous total is kept between
 * polls.
 */
#include "Sflow/Api/EthIntfDataSource.h"

#include <limits>

#include "Sflow/Api/Poller.h"
#include "Sflow/Trace.h"

namespace Sflow::Api {
namespace {

/// Most counters have 32 bits on the wire, where they wrap.
U32 low32(U64 counter) { return static_cast<U32>(counter); }

// Takes a value with the top bit set for a negative one. A counter worked out as 5 - 8 is 2^64 - 3
// when unsigned, and becomes 0 here.
U64 zeroIfNegative(U64 counter) { return static_cast<S64>(counter) < 0 ? 0 : counter; }

U64 wholeSpeed(double speed) {
  constexpr U64 fastest = std::numeric_limits<U64>::max();
  // Converting a NaN, a negative or a too large double to U64 is undefined, so those cases are
  // settled before the cast. The limit becomes 2^64 as a double, hence the strict comparison
  // below. A fraction is cut off: 2.5 gives 2.
  if (std::isnan(speed) || speed < 0) return 0;
  return speed < static_cast<double>(fastest) ? static_cast<U64>(speed) : fastest;
}

}  // namespace

U32 getLagIfIndex(const Interface::EthLagIntfStatus* lagStatus) {
  constexpr U32 none = 0xFFFFFFFF;
  // A missing LAG status gives 0xFFFFFFFF, which is -1 as an S32 and which the LAG port record's
  // test for a negative index catches.
  return lagStatus ? Intf::intfDetailsProvider(*lagStatus)->ifIndex(*lagStatus) : none;
}

EthIntfDataSource::EthIntfDataSource(const Vek::Name& name,
                                     Vek::Ptr<const Interface::EthIntfConfig> config,
                                     Vek::Ptr<const Interface::EthIntfStatus> status)
    : DataSource(name), config_(std::move(config)), status_(std::move(status)) {
  handleInitialized();
}

void EthIntfDataSource::handleInitialized() {
  initializedIs(true);
  VEK_ASSERT(status());
  VEK_ASSERT(config());
  const Intf::IntfDetailsProvider* details = Intf::intfDetailsProvider(*status_);
  VEK_ASSERT(details);
  // Set during construction because samplers and pollers read the identifier only once, when they
  // register.
  dsiIs({{ifClass(), details->ifIndex(*status_), ifInstance()}});
}

void EthIntfDataSource::doWriteCountersSample(Poller* poller) {
  VEK_TRACE(Trace::api, 9,
            "virtual void Sflow::Api::EthIntfDataSource::doWriteCountersSample(Sflow::Api::Poller*)"
                << " " << status_->intfId());
  // Until the interface has a counter, polls end here without a sample. Once found, the pointer is
  // kept and the status is not asked again.
  if (!counters()) {
    if (!status_->counter()) {
      VEK_TRACE(Trace::api, 7, "No counter present for " << status_->intfId());
      return;
    }
    VEK_TRACE(Trace::api, 7, "Found counter, saving ptr for " << status_->intfId());
    countersIs(status_->counter());
  }

  // The sample refers to these elements, so they live here, beside it, until the encoder has
  // written it out. The element for the LAG port stays unused when the interface is in no LAG.
  Sample sample;
  Element generic;
  Element specific;
  Element lagPort;
  doAddGenericSampleElement(sample, generic);
  doAddSpecificSampleElement(sample, specific);
  doAddLagPortSampleElement(sample, lagPort);
  VEK_TRACE(Trace::api, 9, "sfl_poller_writeCountersSample( " << name() << " )");
  sfl_poller_writeCountersSample(poller->poller(), &sample);
  // Reached only when a sample was written, so packets counted before the first sample come in
  // with it.
  poller->agent()->sflowStatus()->totalPacketsInc(takeNewPackets());
}

U64 EthIntfDataSource::takeNewPackets() {
  const Interface::IntfStatistics now = counters()->statistics();
  // Received packets only, with discards and errors included.
  const U64 total =
      now.inUcastPkts + now.inMulticastPkts + now.inBroadcastPkts + now.inDiscards + now.inErrors;
  // The new total replaces the old one in the same step. After 1000, a total of 1500 gives 500; if
  // the counters then restart and read 200, the result is 200 and not a huge wrapped difference.
  const U64 previous = std::exchange(prevTotalPackets_, total);
  // A total that has fallen has started again from zero.
  return total < previous ? total : total - previous;
}

void EthIntfDataSource::doAddGenericSampleElement(Sample& sample, Element& element) const {
  using Generic = Sfl::GenericCounters;
  const Intf::IntfDetailsProvider& details = *Intf::intfDetailsProvider(*status_);
  // One reading serves the whole record, so that its fields belong together.
  const Interface::IntfStatistics now = counters()->statistics();
  const bool up = status_->operStatus() == Interface::OperStatus::up;
  // The two status bits are independent: an enabled port without link reports adminUp alone.
  // Negative values are zeroed before low32(), since the cut to 32 bits would turn -3 into
  // 4294967293.
  const Generic record{
      .ifIndex = details.ifIndex(*status_),
      .ifType = details.ifType(*status_),
      .ifSpeed = wholeSpeed(details.speed(*status_)),
      .ifDirection = Generic::fullDuplex,
      .ifStatus = (config_->enabled() ? Generic::adminUp : 0) | (up ? Generic::operUp : 0),
      .ifInOctets = now.inOctets,
      .ifInUcastPkts = low32(now.inUcastPkts),
      .ifInMulticastPkts = low32(now.inMulticastPkts),
      .ifInBroadcastPkts = low32(now.inBroadcastPkts),
      .ifInDiscards = low32(now.inDiscards),
      .ifInErrors = low32(now.inErrors),
      .ifOutOctets = zeroIfNegative(now.outOctets),
      .ifOutUcastPkts = low32(now.outUcastPkts),
      .ifOutMulticastPkts = low32(now.outMulticastPkts),
      .ifOutBroadcastPkts = low32(now.outBroadcastPkts),
      .ifOutDiscards = low32(zeroIfNegative(now.outDiscards)),
      .ifOutErrors = low32(now.outErrors),
  };
  sample.prepend(element, record);
}

void EthPhyIntfDataSource::doAddSpecificSampleElement(Sample& sample, Element& element) const {
  const auto* ethCntrs = dynamic_cast<const Interface::EthIntfCounter*>(counters().get());
  // The counter source must be of the Ethernet kind. The pointer itself is set by now, as
  // doWriteCountersSample() returns early without one.
  VEK_ASSERT(ethCntrs);
  const Interface::EthStatistics now = ethCntrs->ethStatistics();
  const Sfl::EthernetCounters record{
      .alignmentErrors = low32(now.alignmentErrors),
      .fcsErrors = low32(now.fcsErrors),
      .singleCollisionFrames = low32(now.singleCollisionFrames),
      .multipleCollisionFrames = low32(now.multipleCollisionFrames),
      .sqeTestErrors = low32(now.sqeTestErrors),
      .deferredTransmissions = low32(now.deferredTransmissions),
      .lateCollisions = low32(now.lateCollisions),
      .excessiveCollisions = low32(now.excessiveCollisions),
      .internalMacTransmitErrors = low32(now.internalMacTransmitErrors),
      .carrierSenseErrors = low32(now.carrierSenseErrors),
      .frameTooLongs = low32(now.frameTooLongs),
      .internalMacReceiveErrors = low32(now.internalMacReceiveErrors),
      .symbolErrors = low32(now.symbolErrors),
  };
  sample.prepend(element, record);
}

void EthPhyIntfDataSource::doAddLagPortSampleElement(Sample& sample, Element& element) const {
  const Pexon::IntfId intfId = inputs_.intfId;
  VEK_TRACE(
      Trace::api, 9,
      "virtual void Sflow::Api::EthPhyIntfDataSource::doAddLagPortSampleElement(SFLCounters_sample* const&, SFLCounters_sample_element* const&)"
          << " for " << intfId);
  const Pexon::IntfId lag = inputs_.memberIntfToLagIntf->intfIdTable(intfId);
  // Each early return leaves out the LAG record only; the sample still goes out with the other
  // two.
  if (lag.empty()) return;
  VEK_TRACE(Trace::api, 9, intfId << " is member of Port-Channel " << lag);
  const U32 lagIfIndex = getLagIfIndex(inputs_.ethLagIntfStatusDir->intfStatus(lag).get());
  // Catches the 0xFFFFFFFF of a LAG without status, and likewise any index from 0x80000000 up.
  if (static_cast<S32>(lagIfIndex) < 0) {
    VEK_TRACE(Trace::api, 1, "Error: Can't map lagInterface name to ifIndex: " << lag);
    return;
  }
  const Lacp::PortStatus* port = inputs_.lacpStatus->portStatus().find(intfId);
  // A member without LACP state has no system identifiers or port states to report.
  if (!port) return;
  VEK_TRACE(Trace::api, 9, "Lag Port Stats present for member " << intfId);

  const Lacp::PortCounters& now = inputs_.lacpCounters->portCounters(intfId);
  // The record ties the port to its LAG through attachedAggId, which is why the LAG's index had to
  // be resolved first.
  const Sfl::LagPortCounters record{
      .actorSystemId = port->actorSystem,
      .partnerSystemId = port->partnerSystem,
      .attachedAggId = lagIfIndex,
      .actorOperState = port->actorState,
      .partnerOperState = port->partnerState,
      .lacpdusRx = low32(now.lacpdusRx),
      .markersRx = low32(now.markersRx),
      .markerResponsesRx = low32(now.markerResponsesRx),
      .unknownRx = low32(now.unknownRx),
      .illegalRx = low32(now.illegalRx),
      .lacpdusTx = low32(now.lacpdusTx),
      .markersTx = low32(now.markersTx),
      .markerResponsesTx = low32(now.markerResponsesTx),
  };
  sample.prepend(element, record);
}

}  // namespace Sflow::Api
