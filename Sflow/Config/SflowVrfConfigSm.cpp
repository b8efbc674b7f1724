/*
 * Keeps a VRF's machine attached to the statuses of its source interface and starts a new decision
 * when they change. The configured name selects the IPv4 and IPv6 statuses, and the layer 3 status
 * is taken from the IPv4 one. Most handlers here end in handleIpAddr, which recomputes the source
 * addresses and whether to send.
 */
#include "Sflow/Config/SflowVrfConfigSm.h"

#include "Sflow/Trace.h"

namespace Sflow {

Vek::Ptr<SflowVrfConfigSm> SflowVrfConfigSm::SflowVrfConfigSmIs(Inputs inputs) {
  return Vek::make<SflowVrfConfigSm>(std::move(inputs));
}

SflowVrfConfigSm::SflowVrfConfigSm(Inputs inputs) : Machine(std::move(inputs)) {
  handleInitialized();
}

void SflowVrfConfigSm::handleInitialized() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowVrfConfigSm::handleInitialized()");
  // The source addresses are settled first, so each collector resolved next is judged against
  // them. The machine counts as initialized only after that first resolution.
  handleSrcIntf();
  handleDnsTicker();
  initializedIs(true);
}

/// A text that is no interface's name gives the empty id, which matches no status.
Pexon::IntfId SflowVrfConfigSm::srcIntf() const {
  return Pexon::IntfId::parse(sflowVrfConfig()->srcIntfName()).value_or(Pexon::IntfId());
}

void SflowVrfConfigSm::handleSrcIntf() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowVrfConfigSm::handleSrcIntf()");
  VEK_TRACE(Trace::sm, 1, "Setting srcIntf to " << sflowVrfConfig()->srcIntfName());
  // Both statuses are switched before the one call to handleIpAddr, so the IPv4 and IPv6 sources
  // are not chosen from different interfaces. Without an IPv4 status the source falls back to
  // switchIpAddr; without an IPv6 status it is zero.
  ipIntfStatusIs(ipStatus()->ipIntfStatus(srcIntf()));
  ip6IntfStatusIs(ip6Status()->intf(srcIntf()));
  handleIpAddr();
}

void SflowVrfConfigSm::handleIpIntfStatus(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SflowVrfConfigSm::handleIpIntfStatus(Pexon::IntfId)" << " for " << intf);
  // Reports arrive for any interface in the directory; those for others are dropped.
  if (intf != srcIntf()) return;
  const auto& status = ipStatus()->ipIntfStatus(intf);
  VEK_TRACE(Trace::sm, 1, "Intf " << intf << (status ? " created" : " deleted"));
  ipIntfStatusIs(status);
  handleIpAddr();
}

void SflowVrfConfigSm::handleIp6IntfStatus(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SflowVrfConfigSm::handleIp6IntfStatus(Pexon::IntfId)" << " for " << intf);
  if (intf != srcIntf()) return;
  const auto& status = ip6Status()->intf(intf);
  VEK_TRACE(Trace::sm, 1, "Intf " << intf << (status ? " created" : " deleted"));
  ip6IntfStatusIs(status);
  handleIpAddr();
}

void SflowVrfConfigSm::handleVrfStatus(const L3::VrfName& vrf) {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SflowVrfConfigSm::handleVrfStatus(L3::VrfName)" << " for " << vrf);
  // There is no need to pass the status on, as handleIpAddr looks it up again.
  if (vrf == vrfName()) handleIpAddr();
}

void SflowVrfConfigSm::ipIntfStatusIs(const Vek::Ptr<const Ip::IpIntfStatus>& status) {
  if (status == ipIntfStatus()) return;
  ipIntfStatus_.is(status);
  // Keeps l3Status on the same interface; otherwise a move of the new interface to another VRF
  // would go unnoticed.
  setL3StatusInput();
}

Vek::Ptr<const Ip::IpIntfStatus> SflowVrfConfigSm::ipIntfStatusDel() {
  // Takes its own copy of the pointer, since the accessor returns a reference to what the next
  // line clears.
  auto removed = ipIntfStatus();
  ipIntfStatusIs(nullptr);
  return removed;
}

void SflowVrfConfigSm::setL3StatusInput() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowVrfConfigSm::setL3StatusInput()");
  l3StatusIs(ipIntfStatus() ? ipIntfStatus()->l3Status() : nullptr);
}

}  // namespace Sflow
