#pragma once

// The two elements that only the sample of a routed frame has.

#include <vector>

#include "Model/Bgp.h"
#include "Sfl/Records.h"

namespace Sflow {

/// Storage for a gateway element, which owns its array of segments. The AS numbers and communities
/// stay where they are in the attribute status, so the sample must be written before that changes.
struct GatewayElement {
  _SFLFlow_sample_element element;
  /// Nearly every path has one segment, which needs no array.
  Sfl::AsPathSegment onlySegment;
  std::vector<Sfl::AsPathSegment> segments;
};

void addExtendedRouterHeader(_SFLFlow_sample& sample, _SFLFlow_sample_element& element,
                             const _SFLAddress& nexthop, U32 srcMask, U32 dstMask);

/// The id of a route's attributes; 0 when there is none. For an ECMP route they are those of the
/// path whose BGP next hop resolves through `nexthop`.
Routing::Bgp::BgpAttrInfoId getBgpAttrInfoId(const Plenk::Routing::BgpRouteInfoStatusEntry& entry,
                                             const Pexon::IpGenAddr& nexthop,
                                             const Routing::Bgp::BgpAttrInfoStatus& attrStatus);

/// Adds nothing when the destination's attributes cannot be found. `entrySrc` may be empty.
void addExtendedGatewayHeader(_SFLFlow_sample& sample, GatewayElement& storage,
                              const Plenk::Routing::BgpRouteInfoStatusEntry& entrySrc,
                              const Plenk::Routing::BgpRouteInfoStatusEntry& entryDst,
                              const Pexon::IpGenAddr& srcNexthop,
                              const Pexon::IpGenAddr& dstNexthop, bool nexthopKnown,
                              const Routing::Bgp::BgpAttrInfoStatus& attrStatus);

}  // namespace Sflow
