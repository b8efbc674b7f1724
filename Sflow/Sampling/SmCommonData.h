#pragma once

#include "Pexon/IntfId.h"
#include "Vek/Attribute.h"

namespace Sflow {

/// What all sampler machines share: the ifIndex caches, and what the routing hardware can do.
class SmCommonData final : public Vek::PtrInterface {
 public:
  static Vek::Ptr<SmCommonData> SmCommonDataIs() { return Vek::make<SmCommonData>(); }

  /// Filled by findIfIndex().
  VEK_TABLE(Pexon::IntfId, U32, ifIndexCache)
  /// Filled by the control machine while the hardware reports output interfaces.
  VEK_TABLE(U32, Pexon::IntfId, intfIdCache)
  VEK_FIELD(bool, sflowDscpRewriteSupported)
  VEK_FIELD(bool, sflowFrameTruncated)
};

}  // namespace Sflow
