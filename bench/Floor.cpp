/*
 * Sends what add() has gathered as one UDP datagram, then starts the next behind a head whose
 * bytes stay zero.
 */
#include "bench/Floor.h"

#include "bench/Report.h"

namespace Bench {

Floor::Floor(const Pexon::IpAndPort& collector)
    : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), collector_(collector) {
  require(static_cast<bool>(socket_), "sockets are left");
}

void Floor::send() {
  sendto(socket_.get(), datagram_.data(), used_, MSG_DONTWAIT, collector_.get(), collector_.size());
  used_ = datagramHeadSize;
}

}  // namespace Bench
