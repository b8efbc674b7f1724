// Chooses a VRF's source addresses and decides whether it sends.

#include <algorithm>
#include <ranges>

#include "Sflow/Config/SflowVrfConfigSm.h"
#include "Sflow/Trace.h"

namespace Sflow {

// Any write may lead back here. Each update therefore reads its inputs just before it writes, so
// that an outer run never puts an older result over that of a nested one.
void SflowVrfConfigSm::handleIpAddr() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowVrfConfigSm::handleIpAddr()");
  vrfStatusLocalIs(allVrfStatusLocal()->vrf(vrfName()));
  updateIpAddr();
  updateIp6Addr();
  updateSendSflowDatagrams();
}

void SflowVrfConfigSm::updateIpAddr() {
  const Pexon::IpAddr address = getIpAddr();
  VEK_TRACE(Trace::sm, 7, "Updating IPv4 Addr to " << address);
  sflowVrfStatus()->srcIpAddrIs(address);
}

void SflowVrfConfigSm::updateIp6Addr() {
  const Pexon::Ip6Addr address = getIp6Addr();
  VEK_TRACE(Trace::sm, 7, "Updating IPv6 Addr to " << address);
  sflowVrfStatus()->srcIp6AddrIs(address);
}

void SflowVrfConfigSm::updateSendSflowDatagrams() {
  const bool send = isValidIp6Addr() || isValidIpAddr();
  VEK_TRACE(Trace::sm, 7, "Updating sendSflowDatagrams to " << send);
  sflowVrfStatus()->sendSflowDatagramsIs(send);
}

Pexon::IpAddr SflowVrfConfigSm::getIpAddr() const {
  return ipIntfStatus() ? ipIntfStatus()->activeAddrWithMask().address
                        : sflowVrfConfig()->switchIpAddr();
}

/// Collectors know an agent by its address, so a choice stands while the interface has it.
Pexon::Ip6Addr SflowVrfConfigSm::getIp6Addr() const {
  if (!ip6IntfStatus()) return Pexon::ip6AddrZero;
  const auto addresses = ip6IntfStatus()->addr().items() | std::views::keys |
                         std::views::transform(&Pexon::Ip6AddrWithMask::address);
  const Pexon::Ip6Addr& current = sflowVrfStatus()->srcIp6Addr();
  if (std::ranges::find(addresses, current) != addresses.end()) return current;
  for (const Pexon::Ip6Addr& address : addresses) {
    VEK_TRACE(Trace::sm, 7, "Available IPv6 address " << address);
    if (verifyIp6Addr(address)) return address;
    VEK_TRACE(Trace::sm, 7, "Rejecting IPv6 address " << address);
  }
  return Pexon::ip6AddrZero;
}

/// Whether the VRF is usable and holds the source interface, if there is one.
bool SflowVrfConfigSm::isValidVrf() const {
  const bool usable = vrfName() == Ip::Status::defaultVrf() ||
                      (vrfStatusLocal() && vrfStatusLocal()->state() == Ip::VrfState::active);
  return usable && (!ipIntfStatus() || ipIntfStatus()->vrf() == vrfName());
}

bool SflowVrfConfigSm::isValidIpAddr() const {
  const Pexon::IpAddr& source = sflowVrfStatus()->srcIpAddr();
  const size_t collectors = sflowVrfStatus()->collectorIpAndPort().size();
  const bool validVrf = isValidVrf();
  const bool valid = verifyIpAddr(source) && collectors > 0 && validVrf;
  VEK_TRACE(Trace::sm, 7,
            "src " << source << ", num_ipv4_dst " << collectors << ", validVrf " << validVrf
                   << ", sendSflowDatagrams " << valid);
  return valid;
}

/// There is no condition on the VRF: a socket opens only in the VRF's own namespace.
bool SflowVrfConfigSm::isValidIp6Addr() const {
  const Pexon::Ip6Addr& source = sflowVrfStatus()->srcIp6Addr();
  const size_t collectors = sflowVrfStatus()->collectorIp6AndPort().size();
  const bool valid = verifyIp6Addr(source) && collectors > 0;
  VEK_TRACE(
      Trace::sm, 7,
      "src " << source << ", num_ipv6_dst " << collectors << ", sendSflowDatagrams " << valid);
  return valid;
}

}  // namespace Sflow
