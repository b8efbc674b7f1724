/*
 * Answers each query for a device's counters by asking the kernel over a routing socket opened in
 * the device's namespace. Both statistics methods go through read(), which keeps the last good
 * answer in lastRead_ and falls back on it when the device is held back or the kernel gives no
 * statistics. Until a first answer comes, the counters are zeros.
 */
#include "host/DeviceCounter.h"

#include <linux/rtnetlink.h>

#include <algorithm>

#include "PacketAccess/DeviceSource.h"

namespace Host {
namespace {

struct StatsRequest {
  nlmsghdr header;
  if_stats_msg device;
};

/// A newer kernel's longer statistics are cut to fit; an older one's leave zeros at the end.
struct StatsReply {
  nlmsghdr header;
  if_stats_msg device;
  // One statistic is asked for, so one attribute header precedes the counters: 16 + 12 + 4 bytes
  // put them at offset 32, which needs no padding.
  nlattr attribute;
  rtnl_link_stats64 stats;
};

std::optional<rtnl_link_stats64> askKernel(const std::string& device,
                                           const Pexon::NamespaceName& netns) {
  const Vek::Descriptor socket(Pexon::socketAt(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE, netns));
  if (!socket) return std::nullopt;

  // The index is looked up through the socket that carries the request, since indexes are numbered
  // per namespace.
  const StatsRequest request{
      .header = {.nlmsg_len = sizeof request,
                 .nlmsg_type = RTM_GETSTATS,
                 .nlmsg_flags = NLM_F_REQUEST},
      .device = {.ifindex = static_cast<U32>(Pexon::deviceIndex(socket.get(), device)),
                 .filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64)}};
  const sockaddr_nl kernel{.nl_family = AF_NETLINK};
  Vek::system().sendto(socket.get(), &request, sizeof request, 0,
                       reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);

  // The kernel has answered by now. Whatever went wrong above shows as no reply, or an error.
  StatsReply reply{};
  iovec room{&reply, sizeof reply};
  mmsghdr message{.msg_hdr = {.msg_iov = &room, .msg_iovlen = 1}};
  Vek::system().recvmmsg(socket.get(), &message, 1, MSG_DONTWAIT);
  // The reply starts zeroed, so its type matches neither when nothing came nor when the kernel
  // sent an error.
  if (reply.header.nlmsg_type != RTM_NEWSTATS) return std::nullopt;
  return reply.stats;
}

}  // namespace

const rtnl_link_stats64& DeviceCounter::read() const {
  if (heldBack()) return lastRead_;
  // On failure this assigns lastRead_ to itself, so the counters stand still.
  return lastRead_ = askKernel(device_, netns()).value_or(lastRead_);
}

// The kernel tells only received multicast from the rest, which is reported as unicast.
Interface::IntfStatistics DeviceCounter::statistics() const {
  const rtnl_link_stats64& kernel = read();
  // With 100 packets, 30 of them multicast, unicast is 70; the min keeps the unsigned difference
  // from wrapping should multicast exceed the total.
  return {.inOctets = kernel.rx_bytes,
          .inUcastPkts = kernel.rx_packets - std::min(kernel.multicast, kernel.rx_packets),
          .inMulticastPkts = kernel.multicast,
          .inDiscards = kernel.rx_dropped + kernel.rx_missed_errors,
          .inErrors = kernel.rx_errors,
          .outOctets = kernel.tx_bytes,
          .outUcastPkts = kernel.tx_packets,
          .outDiscards = kernel.tx_dropped,
          .outErrors = kernel.tx_errors};
}

// Asks the kernel anew, so its figures may be later than those of a preceding statistics().
Interface::EthStatistics DeviceCounter::ethStatistics() const {
  const rtnl_link_stats64& kernel = read();
  return {.alignmentErrors = kernel.rx_frame_errors,
          .fcsErrors = kernel.rx_crc_errors,
          .sqeTestErrors = kernel.tx_heartbeat_errors,
          .lateCollisions = kernel.tx_window_errors,
          .excessiveCollisions = kernel.tx_aborted_errors,
          .internalMacTransmitErrors = kernel.tx_fifo_errors,
          .carrierSenseErrors = kernel.tx_carrier_errors,
          .frameTooLongs = kernel.rx_length_errors,
          .internalMacReceiveErrors = kernel.rx_fifo_errors};
}

}  // namespace Host
