#pragma once

#include "Model/Bridging.h"
#include "Model/Routing.h"
#include "Pexon/Pkt.h"

namespace Sflow {

inline constexpr U16 tagVlanMask = 0x0fff;

/// Without a shared address, the all-zero one takes its place.
bool isVirtualMac(const Routing::Fhrp::VirtualRouterMacStatus& status,
                  const Pexon::EthAddr& address, Pexon::IntfId intf);

/// Reads the layer-2 header of one sampled frame as the switch read it: whether the switch itself
/// sent it or is to get it, its VLAN and priority, and what follows the tags.
class PktParser {
 public:
  /// The configuration, which may be absent, must outlive the parser.
  explicit PktParser(const Vek::Ptr<const Bridging::Config>& brConfig) : brConfig(brConfig.get()) {}

  /// Fills the results in. It fails for a frame that is too short for its header and tags, has no
  /// valid VLAN id or comes from a port without configuration, and when an input is absent.
  bool doParse(Pexon::ByteView data, Pexon::IntfId intf,
               const Vek::Ptr<Routing::Fhrp::VirtualRouterMacStatus>& vrMacStatus);

  /// The interface on which a router gets the frame: its VLAN's, or else its port.
  Pexon::IntfId l3Intf() const { return vlanId != 0 ? Pexon::VlanIntfId::intfId(vlanId) : srcIntf; }

  const Bridging::Config* brConfig;
  Pexon::EthHdr ethHdr;
  bool srcIsFabric = false;
  bool dstIsFabric = false;
  /// The VLAN comes from a tag.
  bool tagged = false;
  U32 payloadOffset = 0;
  /// The one behind the tags.
  U16 etherType = 0;
  Pexon::IntfId srcIntf;
  Bridging::VlanIdOrNone vlanId;
  /// The frame has a priority tag, which does not show its VLAN.
  bool vlanTagNeedsUpdating = false;
  U8 priority = 0;
  bool srcIntfRoutedPort = false;

 private:
  /// Reads up to the payload, and returns the outer tag's control information if there is a tag.
  std::optional<U16> readTags(Pexon::WireReader& reader);
  bool findVlan(std::optional<U16> tag, Bridging::SwitchportMode mode, U16 nativeVlan);
};

}  // namespace Sflow
