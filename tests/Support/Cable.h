#pragma once

#include <linux/if_packet.h>

#include <stdexcept>

#include "PacketAccess/DeviceSource.h"
#include "tests/Support/PrivateNetwork.h"

namespace Testing {

/// In a private network, joins the device "near" to the device "far" in the new namespace "red".
/// Neither sends anything of its own.
inline void layVethPair() {
  shell(
      "ip netns add red && ip link add near mtu 30000 type veth peer name far mtu 30000 netns red"
      " && ip link set near addrgenmode none && ip -n red link set far addrgenmode none"
      " && ip link set near up && ip -n red link set far up");
}

/// Sends raw frames out of a device, such as one end of a veth pair in a private network.
class Cable {
 public:
  explicit Cable(const std::string& device, const Pexon::NamespaceName& netns = {})
      : socket_(Pexon::socketAt(AF_PACKET, SOCK_RAW, 0, netns)),
        address_{.sll_family = AF_PACKET,
                 .sll_ifindex = Pexon::deviceIndex(socket_.get(), device)} {
    // The kernel gives a device its queue some time after the link comes up.
    const int on = 1;
    setsockopt(socket_.get(), SOL_PACKET, PACKET_QDISC_BYPASS, &on, sizeof on);
  }

  void send(Pexon::ByteView frame) const {
    const auto* address = reinterpret_cast<const sockaddr*>(&address_);
    if (sendto(socket_.get(), frame.data(), frame.size(), 0, address, sizeof address_) < 0) {
      throw std::runtime_error("cannot send a frame");
    }
  }

 private:
  Vek::Descriptor socket_;
  sockaddr_ll address_;
};

}  // namespace Testing
