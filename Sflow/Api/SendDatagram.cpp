#include "Sflow/Api/SendDatagram.h"

#include <cerrno>
#include <cstdio>

#include "Sflow/Api/Agent.h"
#include "Sflow/Api/SocketAddress.h"
#include "Sflow/Trace.h"

namespace Sflow::Api {
namespace {

bool processSendToResult(const _SFLReceiver* receiver, ssize_t result) {
  if (result < 0) {
    std::array<char, 50> text;
    std::snprintf(text.data(), text.size(), "socket sendto error code: %d", errno);
    sfl_agent_sysError(&receiver->agent(), "receiver", text.data());
  } else if (result == 0) {
    sfl_agent_error(&receiver->agent(), "receiver", "socket sendto returned 0");
  }
  return result > 0;
}

template <class Address>
bool sendPkt(const _SFLReceiver* receiver, int descriptor,
             const Pexon::AddrAndPort<Address>& collector, Pexon::ByteView encoding) {
  constexpr bool ipv4 = std::same_as<Address, Pexon::IpAddr>;
  const SocketAddress address(collector);
  const ssize_t result = Vek::system().sendto(descriptor, encoding.data(), encoding.size(),
                                              MSG_DONTWAIT, address.get(), address.size());
  const int error = errno;
  VEK_TRACE(Trace::api, 9,
            (ipv4 ? "Sending ipv4 pkt to fd:" : "Sending ipv6 pkt to fd:")
                << descriptor << " " << collector.address << (ipv4 ? ":" : "|") << collector.port
                << " result " << result);
  errno = error;
  return processSendToResult(receiver, result);
}

constexpr auto sendIp4Pkt = sendPkt<Pexon::IpAddr>;
constexpr auto sendIp6Pkt = sendPkt<Pexon::Ip6Addr>;

/// Serves one family of one VRF, and returns whether no send failed.
template <auto send, class Address>
bool sendToCollectors(_SFLReceiver* receiver, int descriptor, const Address& source,
                      const SflowVrfStatus& vrf, Pexon::ByteView encoding) {
  if (descriptor == Socket::closed || source.isZero()) return true;
  sfl_receiver_set_sFlowAgentAddress(receiver, source);
  bool allSent = true;
  for (const auto& [key, collector] : Collectors<Address>::of(vrf).items()) {
    allSent &= send(receiver, descriptor, collector, encoding);
  }
  return allSent;
}

}  // namespace

void sendDatagramCallback(void* context, _SFLAgent* /*agent*/, _SFLReceiver* receiver,
                          const U8* ipv4Encoding, U32 ipv4Length, const U8* ipv6Encoding,
                          U32 ipv6Length) {
  VEK_TRACE(
      Trace::api, 9,
      "void Sflow::Api::sendDatagramCallback(void*, _SFLAgent*, SFLReceiver*, u_char*, u_int32_t, u_char*, u_int32_t)");
  const Agent& agent = *static_cast<const Agent*>(context);
  Status& status = *agent.sflowStatus();
  bool allSent = true;
  for (const auto& [vrfName, vrf] : status.sflowVrfStatus().items()) {
    if (!vrf->sendingSflowDatagrams()) continue;
    const Vek::Ptr<Socket>& socket = agent.sendSocket(vrfName);
    if (!socket) continue;
    allSent &= sendToCollectors<sendIp4Pkt>(receiver, socket->socket4(), vrf->srcIpAddr(), *vrf,
                                            {ipv4Encoding, ipv4Length});
    allSent &= sendToCollectors<sendIp6Pkt>(receiver, socket->socket6(), vrf->srcIp6Addr(), *vrf,
                                            {ipv6Encoding, ipv6Length});
  }
  if (allSent) {
    status.datagramsIs(status.datagrams() + 1);
  } else {
    VEK_TRACE(Trace::api, 9, "Error sending datagram");
  }
}

}  // namespace Sflow::Api
