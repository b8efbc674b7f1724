/*
 * Screens addresses for use by sFlow and makes a VRF's status entry on first request.
 */
#include "Model/Sflow.h"

namespace Sflow {

bool verifyIpAddr(Pexon::IpAddr address) {
  return !address.isZero() && !address.isMulticast() && !address.isBroadcast();
}

bool verifyCollectorIpAddr(Pexon::IpAddr address) {
  static const Pexon::Prefix thisNetwork("0.0.0.0/8");
  return verifyIpAddr(address) && !thisNetwork.contains(address);
}

bool verifyIp6Addr(const Pexon::Ip6Addr& address) {
  static const Pexon::Ip6Prefix ipv4Mapped("::ffff:0:0/96");
  static const Pexon::Ip6Prefix linkLocal("fe80::/10");
  return !address.isZero() && !address.isMulticast() && !ipv4Mapped.contains(address) &&
         !linkLocal.contains(address);
}

Vek::Ptr<SflowVrfStatus> Status::sflowVrfStatusIs(const L3::VrfName& vrf) {
  Vek::Ptr<SflowVrfStatus> entry = sflowVrfStatus(vrf);
  if (!entry) {
    entry = Vek::make<SflowVrfStatus>(vrf);
    // The entry is stored under its VRF, so the next call for that VRF returns the same object.
    sflowVrfStatusIs(vrf, entry);
  }
  return entry;
}

}  // namespace Sflow
