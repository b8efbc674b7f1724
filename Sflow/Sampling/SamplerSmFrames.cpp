// The road of a sampled frame through its sampler machine. It runs for every frame, so it formats
// nothing, throws nothing and copies no handle.

#include "Sflow/Sampling/LookAhead.h"
#include "Sflow/Sampling/OutputDetermination.h"
#include "Sflow/Sampling/SamplerSm.h"
#include "Sflow/Trace.h"

namespace Sflow {

namespace {

constexpr U32 checkSequenceSize = 4;
constexpr size_t maxSampledBytes = 128;

/// Takes off what the hardware put round the frame. Returns false when that is not all there.
bool unwrap(const Pexon::Pkt& pkt, SampledFrame& frame) {
  Pexon::ByteView bytes = pkt.bytes();
  Pexon::WireReader reader(bytes);
  reader.skip(sizeof(Pexon::EthHdr));
  const U16 etherType = reader.u16();
  if (!reader.ok()) return false;
  VEK_TRACE(Trace::sm, 0, "PamReadable: ethertype is: " << etherType);
  if (etherType == outerHeaderEtherType) bytes = reader.rest();
  if (bytes.size() < sizeof(Trailer)) return false;

  frame.data = bytes.first(bytes.size() - sizeof(Trailer));
  frame.wireLength = frame.data.size() + (pkt.totalLength() - pkt.bytes().size());
  const auto trailer = Pexon::WireReader(bytes.last(sizeof(Trailer))).raw<Trailer>();
  frame.hasHwOutput = (trailer.flags & Trailer::hasOutput) != 0;
  if (frame.hasHwOutput) {
    frame.hwOutIfIndex = trailer.outIfIndex;
    VEK_TRACE(Trace::sm, 7, " hwOutIfIndex " << frame.hwOutIfIndex);
  }
  return true;
}

/// Returns false when the frame has an IP header that is cut short.
bool readIpHeader(SampledFrame& frame) {
  const U32 offset = frame.parser.payloadOffset;
  Pexon::WireReader reader(frame.data.subspan(offset));
  if (frame.parser.etherType == Pexon::EtherType::ipv4) {
    VEK_TRACE(Trace::sm, 7, "it's an IP packet with offset: " << offset);
    frame.ip = reader.raw<Ipv4Header>();
  } else if (frame.parser.etherType == Pexon::EtherType::ipv6) {
    VEK_TRACE(Trace::sm, 7, "it's an IPv6 packet with offset: " << offset);
    frame.ip = reader.raw<Ipv6Header>();
  }
  return reader.ok();
}

U32 dscpOf(const IpHeader& ip) {
  if (const auto* header = std::get_if<Ipv4Header>(&ip)) return header->dscp();
  if (const auto* header = std::get_if<Ipv6Header>(&ip)) return header->dscp();
  return 0;
}

/// Returns false, which is what doRxOnePkt() says of a dropped frame.
bool dropUndersized(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 2, "dropping undersized packet on interface " << intf);
  return false;
}

U32 chooseOutput(U32 hardware, U32 simulated) {
  if (hardware != 0) {
    VEK_TRACE(Trace::sm, 8, "setting fs.output from hardware to " << hardware);
    return hardware;
  }
  VEK_TRACE(Trace::sm, 8, "setting fs.output from simulation to " << simulated);
  return simulated;
}

void addSampledHeader(_SFLFlow_sample& sample, _SFLFlow_sample_element& element,
                      const SampledFrame& frame) {
  VEK_TRACE(Trace::sm, 6, "Adding flow sample header element");
  const Pexon::ByteView data = frame.data;
  const Sfl::SampledHeader header{
      .protocol = Sfl::SampledHeader::ethernet,
      .frameLength = static_cast<U32>(frame.wireLength) + checkSequenceSize,
      .stripped = checkSequenceSize,
      .bytes = data.first(std::min(data.size(), maxSampledBytes))};
  sample.prepend(element, header);
}

void addExtendedSwitchHeader(_SFLFlow_sample& sample, _SFLFlow_sample_element& element, U16 srcVlan,
                             U8 priority, U16 outVlan) {
  VEK_TRACE(Trace::sm, 6, "Adding flow sample extended switch header");
  constexpr U32 unknownVlan = 0xffffffff;
  const Sfl::ExtendedSwitch record{.srcVlan = srcVlan != 0 ? srcVlan : unknownVlan,
                                   .srcPriority = priority,
                                   .dstVlan = outVlan != 0 ? outVlan : unknownVlan,
                                   .dstPriority = priority};
  sample.prepend(element, record);
}

}  // namespace

void SamplerSm::handlePamReadable() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SamplerSm::handlePamReadable()");
  VEK_ASSERT_TEXT(pam(), "pam() != 0");
  const int count = pam()->rxPktBulk();
  if (count < 0) {
    VEK_TRACE(Trace::sm, 2, "pam set, no packet");
    return;
  }
  if (runMode() == sflowStandby) return;
  if (inputs_.appDmaRxPackets) {
    inputs_.appDmaRxPackets->currentInc(count);
    inputs_.appDmaRxPackets->updatedInc(1);
  }

  BatchRoutes routesAhead;
  lookAhead(inputs_, *pam(), routesAhead);
  const Api::Outbox::Burst burst(inputs_.agent->outbox());
  U64 written = 0;
  for (int i = 0; i < count; ++i) {
    const auto slot = static_cast<U16>(i);
    if (pam()->savedPacketRx(slot) && doRxOnePkt(pam()->savedPacket(slot), routesAhead[slot])) {
      ++written;
    }
  }
  Status& status = *inputs_.sflowStatus;
  status.samplePoolIs(status.samplePool() + sflowHwStatus()->sampleRate() * written);
  status.swSamplesIs(status.swSamples() + written);
}

bool SamplerSm::doRxOnePkt(const Vek::Ptr<Pexon::Pkt>& pkt, const RoutesAhead& ahead) {
  VEK_TRACE(Trace::sm, 8, "bool Sflow::SamplerSm::doRxOnePkt(const Ptr&)");
  VEK_ASSERT_TEXT(pkt, "pkt != 0");
  const Pexon::IntfId intf = inputs_.intfName;
  VEK_TRACE(Trace::sm, 2, "got a packet on Intf " << intf << " " << pkt->stringValue());

  SampledFrame frame(inputs_.bridgingSim->bridgingConfig(), ahead);
  if (!unwrap(*pkt, frame)) return dropUndersized(intf);
  // A frame that the hardware handed over whole, but that cannot be read up to the end of its IP
  // header, is a sample discarded.
  if (!frame.parser.doParse(frame.data, intf, inputs_.vrMacStatus) || !readIpHeader(frame)) {
    VEK_TRACE(Trace::sm, 2,
              "Unsuccessful parse of sample received on " << intf << ", discarding sample");
    inputs_.sflowStatus->samplesDiscardedInc(1);
    return false;
  }

  if (inputs_.sflowConfig->rewriteDscp() && inputs_.smCommonData->sflowDscpRewriteSupported() &&
      isRoutedPkt(frame)) {
    VEK_TRACE(Trace::sm, 5,
              "Packet length " << frame.wireLength << ", dscp " << std::hex << dscpOf(frame.ip));
  }
  writeSample(frame);
  return true;
}

bool SamplerSm::isRoutedPkt(const SampledFrame& frame) const {
  return frame.parser.ethHdr.dst == inputs_.bridgingSim->bridgingConfig()->routerMac();
}

void SamplerSm::writeSample(const SampledFrame& frame) {
  const Status& status = *inputs_.sflowStatus;
  FlowSample sample;
  sample.input = ifIndex();

  SimulatedOutput simulated;
  if (needsOutputDetermination(inputs_, frame.hasHwOutput)) {
    simulated = doOutputDetermination(inputs_, frame, sample);
  }
  if (status.outputInterface()) sample.output = chooseOutput(frame.hwOutIfIndex, simulated.output);

  addSampledHeader(sample, sample.headerElement, frame);
  if (status.outputInterface() && status.switchExtension()) {
    addExtendedSwitchHeader(sample, sample.switchElement, frame.parser.vlanId,
                            frame.parser.priority, simulated.outVlan);
  }
  sampler()->doWriteSample(&sample);
}

}  // namespace Sflow
