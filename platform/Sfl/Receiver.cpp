/*
 * Builds each datagram in place: samples collect behind a gap left for the head, and flush() fills
 * in the head, copies everything after the address to the IPv6 buffer and hands over both.
 */
#include "Sfl/Receiver.h"

#include "Sfl/Agent.h"
#include "Sfl/Encoding.h"

namespace {

constexpr U32 version = 5;
constexpr U32 defaultDatagramSize = 1400;
constexpr size_t largestUdpPayload = 65507;

}  // namespace

_SFLReceiver::_SFLReceiver(_SFLAgent& agent) : agent_(agent) {
  // Must come first, as it gives the buffers the room that the addresses are written into.
  maxDatagramSizeIs(defaultDatagramSize);
  agentAddressIs(agent.settings().ipv4Address);
  agentAddressIs(agent.settings().ipv6Address);
}

void _SFLReceiver::agentAddressIs(const _SFLAddress& address) {
  Sfl::encode(address.isIpv4() ? ipv4Encoding_ : ipv6Encoding_, version, address);
}

void _SFLReceiver::maxDatagramSizeIs(U32 size) {
  // Samples already gathered go out under the old limit, since they may not fit the new one.
  flush();
  ipv6Encoding_.resize(std::clamp<size_t>(size, ipv6HeadSize, largestUdpPayload));
  // Both encodings hold the same samples: a limit of 1400 leaves 1360 bytes for them, and 1388 for
  // this buffer.
  ipv4Encoding_.resize(ipv4HeadSize + capacity());
}

void _SFLReceiver::flush() {
  if (samples_ == 0) return;
  const _SFLAgent::Settings& settings = agent_.settings();
  const auto common = std::span(ipv4Encoding_).first(ipv4HeadSize + used_).subspan(ipv4PrefixSize);
  Sfl::encode(common, settings.subAgentId, ++packetSeqNo, agent_.uptimeMilliseconds(), samples_);
  Pexon::WireWriter(std::span(ipv6Encoding_).subspan(ipv6PrefixSize)).bytes(common);
  settings.sendFunction(settings.context, &agent_, this, ipv4Encoding_.data(),
                        static_cast<U32>(ipv4HeadSize + used_), ipv6Encoding_.data(),
                        static_cast<U32>(ipv6HeadSize + used_));
  used_ = 0;
  samples_ = 0;
}
