/*
 * Fans one encoded datagram out to the collectors of the VRFs that are sending, choosing the IPv4
 * or IPv6 encoding by the collector's family. The copies go into the agent's outbox, which sends
 * them and counts the datagram once its end is marked.
 */
#include "Sflow/Api/SendDatagram.h"

#include "Sflow/Api/Agent.h"
#include "Sflow/Trace.h"

namespace Sflow::Api {
namespace {

template <class Address>
void sendPkt(Outbox& outbox, const _SFLReceiver* receiver, int descriptor,
             const Pexon::AddrAndPort<Address>& collector, Pexon::ByteView encoding) {
  outbox.add(receiver, descriptor, SocketAddress(collector), encoding);
}

constexpr auto sendIp4Pkt = sendPkt<Pexon::IpAddr>;
constexpr auto sendIp6Pkt = sendPkt<Pexon::Ip6Addr>;

/// Serves one family of one VRF.
template <auto send, class Address>
void sendToCollectors(Outbox& outbox, _SFLReceiver* receiver, int descriptor, const Address& source,
                      const SflowVrfStatus& vrf, Pexon::ByteView encoding) {
  // A family is skipped while its socket is closed or its source address is zero, as there would
  // be no agent address to report.
  if (descriptor == Socket::closed || source.isZero()) return;
  // This must precede the copies, as the encoding carries the agent address. The outbox copies the
  // bytes, so the next VRF's address does not alter those already added.
  sfl_receiver_set_sFlowAgentAddress(receiver, source);
  for (const auto& [key, collector] : Collectors<Address>::of(vrf).items()) {
    send(outbox, receiver, descriptor, collector, encoding);
  }
}

}  // namespace

void sendDatagramCallback(void* context, _SFLAgent* /*agent*/, _SFLReceiver* receiver,
                          const U8* ipv4Encoding, U32 ipv4Length, const U8* ipv6Encoding,
                          U32 ipv6Length) {
  VEK_TRACE(
      Trace::api, 9,
      "void Sflow::Api::sendDatagramCallback(void*, _SFLAgent*, SFLReceiver*, u_char*, u_int32_t, u_char*, u_int32_t)");
  Agent& agent = *static_cast<Agent*>(context);
  Outbox& outbox = agent.outbox();
  for (const auto& [vrfName, vrf] : agent.sflowStatus()->sflowVrfStatus().items()) {
    if (!vrf->sendingSflowDatagrams()) continue;
    const Vek::Ptr<Socket>& socket = agent.sendSocket(vrfName);
    if (!socket) continue;
    sendToCollectors<sendIp4Pkt>(outbox, receiver, socket->socket4(), vrf->srcIpAddr(), *vrf,
                                 {ipv4Encoding, ipv4Length});
    sendToCollectors<sendIp6Pkt>(outbox, receiver, socket->socket6(), vrf->srcIp6Addr(), *vrf,
                                 {ipv6Encoding, ipv6Length});
  }
  // Called once per datagram, not per VRF, and even if no copy was added: two VRFs with three
  // collectors each make six copies but one datagram.
  outbox.endDatagram();
}

}  // namespace Sflow::Api
