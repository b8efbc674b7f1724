#pragma once

// Which interfaces the agent deals with, and by what number a sample names them.

#include "Model/Interface.h"
#include "Sflow/Sampling/SmCommonData.h"

namespace Sflow {

inline bool isEthernet(Pexon::IntfId intf) { return Pexon::EthIntfId::isEthIntfId(intf); }
inline bool isLag(Pexon::IntfId intf) {
  return Pexon::PortChannelIntfId::isPortChannelIntfId(intf);
}

/// Whether the interface is of a kind that is sampled and polled.
inline bool isValidIntf(Pexon::IntfId intf) { return isEthernet(intf) || isLag(intf); }

/// Whether either directory lists the interface.
bool matchingEthIntfStatus(Pexon::IntfId intf,
                           const Vek::Ptr<const Interface::AllEthPhyIntfStatusDir>& phyStatusDir,
                           const Vek::Ptr<const Interface::EthLagIntfStatusDir>& lagStatusDir);

/// The interface's ifIndex, which it caches; 0 for an interface without a status.
U32 findIfIndex(const Vek::Ptr<const Interface::EthIntfStatusDir>& ethIntfStatusDir,
                Pexon::IntfId intf, const Vek::Ptr<SmCommonData>& smCommonData);

}  // namespace Sflow
