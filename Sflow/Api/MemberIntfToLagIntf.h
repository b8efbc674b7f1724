#pragma once

#include "Pexon/IntfId.h"
#include "Vek/Attribute.h"

namespace Sflow {

/// The LAG of each port that is a member of one. Readers look it up when they need it.
class MemberIntfToLagIntf final : public Vek::PtrInterface {
 public:
  VEK_TABLE(Pexon::IntfId, Pexon::IntfId, intfIdTable)
};

inline Vek::Ptr<MemberIntfToLagIntf> memberIntfToLagIntfFactory() {
  return Vek::make<MemberIntfToLagIntf>();
}

}  // namespace Sflow
