/*
 * Tells whether an interface has an Ethernet or LAG status, and turns interface ids into
 * ifIndexes, remembering those it finds in the shared SmCommonData.
 */
#include "Sflow/Sampling/Interfaces.h"

#include "Sflow/Trace.h"

namespace Sflow {

bool matchingEthIntfStatus(Pexon::IntfId intf,
                           const Vek::Ptr<const Interface::AllEthPhyIntfStatusDir>& phyStatusDir,
                           const Vek::Ptr<const Interface::EthLagIntfStatusDir>& lagStatusDir) {
  return phyStatusDir->intfStatus().contains(intf) || lagStatusDir->intfStatus().contains(intf);
}

U32 findIfIndex(const Vek::Ptr<const Interface::EthIntfStatusDir>& ethIntfStatusDir,
                Pexon::IntfId intf, const Vek::Ptr<SmCommonData>& smCommonData) {
  // Tested ahead of the cache, so an interface whose status has gone yields 0 even if its ifIndex
  // was cached earlier.
  if (!ethIntfStatusDir->intfStatus().contains(intf)) {
    VEK_TRACE(Trace::sm, 0, "interface " << intf << " does not have an ethIntfStatus");
    return 0;
  }
  if (const U32* cached = smCommonData->ifIndexCache().find(intf)) return *cached;
  const auto& status = ethIntfStatusDir->intfStatus(intf);
  const U32 ifIndex = Intf::intfDetailsProvider(*status)->ifIndex(*status);
  smCommonData->ifIndexCacheIs(intf, ifIndex);
  return ifIndex;
}

}  // namespace Sflow
