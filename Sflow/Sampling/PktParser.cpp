#include "Sflow/Sampling/PktParser.h"

#include "Sflow/Trace.h"

namespace Sflow {

namespace {

using Bridging::SwitchportMode;
using Routing::Fhrp::VirtualRouterMacStatus;

constexpr int tagPriorityShift = 13;

}  // namespace

bool isVirtualMac(const VirtualRouterMacStatus& status, const Pexon::EthAddr& address,
                  Pexon::IntfId intf) {
  return address == status.virtualRouterMac() || status.vrrpVirtualMac({intf, address});
}

bool PktParser::doParse(Pexon::ByteView data, Pexon::IntfId intf,
                        const Vek::Ptr<VirtualRouterMacStatus>& vrMacStatus) {
  VEK_TRACE(Trace::sm, 8, "PktParser::doParse(" << intf << ")");
  Pexon::WireReader reader(data);
  const auto dst = reader.raw<Pexon::EthAddr>();
  const auto src = reader.raw<Pexon::EthAddr>();
  ethHdr = {dst, src};
  if (!reader.ok() || !brConfig || !vrMacStatus) return false;

  srcIsFabric = src == brConfig->routerMac() || isVirtualMac(*vrMacStatus, src, intf);
  dstIsFabric = dst == brConfig->routerMac();

  // A frame that the switch sent is in the VLAN of its tag, or in none.
  SwitchportMode mode = SwitchportMode::trunk;
  U16 nativeVlan = 0;
  if (!srcIsFabric) {
    const Bridging::SwitchIntfConfig* port = brConfig->switchIntfConfig().find(intf);
    if (!port) {
      VEK_TRACE(Trace::sm, 3, "Missing switchIntfConfig for " << intf << ", aborting parse");
      return false;
    }
    mode = port->switchportMode;
    nativeVlan = port->nativeVlan;
  }

  const std::optional<U16> tag = readTags(reader);
  if (!reader.ok() || !findVlan(tag, mode, nativeVlan)) return false;
  payloadOffset = static_cast<U32>(data.size() - reader.rest().size());
  srcIntfRoutedPort = mode == SwitchportMode::routed;
  srcIntf = intf;
  dstIsFabric = dstIsFabric || isVirtualMac(*vrMacStatus, dst, l3Intf()) ||
                isVirtualMac(*vrMacStatus, dst, intf);
  return true;
}

inline std::optional<U16> PktParser::readTags(Pexon::WireReader& reader) {
  etherType = reader.u16();
  if (etherType != Pexon::EtherType::vlanTag) {
    VEK_TRACE(Trace::sm, 6, "Not tagged with ethType " << etherType);
    return std::nullopt;
  }
  const U16 outerTag = reader.u16();
  etherType = reader.u16();
  if (etherType == Pexon::EtherType::vlanTag) {
    reader.skip(sizeof(outerTag));
    etherType = reader.u16();
    VEK_TRACE(Trace::sm, 6, "QnQ with ethType " << etherType);
  } else {
    VEK_TRACE(Trace::sm, 6, "Tagged with ethType " << etherType);
  }
  return outerTag;
}

inline bool PktParser::findVlan(std::optional<U16> tag, SwitchportMode mode, U16 nativeVlan) {
  U16 vlan = nativeVlan;
  if (tag && mode != SwitchportMode::dot1qTunnel) {
    priority = static_cast<U8>(*tag >> tagPriorityShift);
    tagged = (*tag & tagVlanMask) != 0;
    vlanTagNeedsUpdating = !tagged;
    if (tagged) {
      vlan = *tag & tagVlanMask;
    } else {
      VEK_TRACE(Trace::sm, 7, "802.1q priority tag present, with priority " << +priority);
    }
  } else if (mode == SwitchportMode::routed) {
    vlan = 0;
  }

  if (vlan > Bridging::VlanIdOrNone::max) return false;
  vlanId = Bridging::VlanIdOrNone(vlan);
  if (tagged) {
    VEK_TRACE(Trace::sm, 7,
              "802.1q tag present, with VLAN ID " << vlan << ", priority " << +priority);
  }
  return true;
}

}  // namespace Sflow
