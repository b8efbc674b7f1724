#include "host/Writer/Difference.h"
#include "host/Writer/Interfaces.h"

namespace Host {
namespace {

/// A status for the interface that is not yet listed.
template <class Status>
Vek::Ptr<Status> newStatus(Pexon::IntfId intf, const L3::VrfName& vrf) {
  const auto l3Status = Vek::make<L3::Intf::Status>(intf.stringValue());
  l3Status->vrfIs(vrf);
  return Vek::make<Status>(intf, l3Status);
}

}  // namespace

void writeIpStatuses(const Models& models, Pexon::IntfId intf, const Addressing& before,
                     const Addressing& after) {
  // In another VRF an interface gets new statuses, so that address and VRF change as one.
  const bool moved = before.vrf != after.vrf;

  if (after.ipv4) {
    auto status = models.ipStatus->ipIntfStatus(intf);
    if (!status || moved) status = newStatus<Ip::IpIntfStatus>(intf, after.vrf);
    status->activeAddrWithMaskIs(*after.ipv4);
    models.ipStatus->ipIntfStatusIs(intf, status);
  } else {
    models.ipStatus->ipIntfStatusDel(intf);
  }

  if (!after.ipv6.empty()) {
    auto status = models.ip6Status->intf(intf);
    if (!status || moved) status = newStatus<Ip6::IntfStatus>(intf, after.vrf);
    writeDifference(
        moved ? Addressing().ipv6 : before.ipv6, after.ipv6,
        [&](const Pexon::Ip6AddrWithMask& address) { status->addrIs(address, true); },
        [&](const Pexon::Ip6AddrWithMask& address) { status->addrDel(address); });
    models.ip6Status->intfIs(intf, status);
  } else {
    models.ip6Status->intfDel(intf);
  }
}

}  // namespace Host
