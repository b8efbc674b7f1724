/*
 * Picks the interface MIB's details for a status by the kind of its interface id.
 */
#include "Model/Interface.h"

namespace Intf {

// Never null: ids of neither kind get `other`, and the static objects outlive any caller.
const IntfDetailsProvider* intfDetailsProvider(const Interface::IntfStatus& status) {
  // Named after their IANA interface types.
  static constexpr IntfDetailsProvider other(1);
  static constexpr IntfDetailsProvider ethernetCsmacd(6);
  static constexpr IntfDetailsProvider ieee8023adLag(161);

  if (Pexon::EthIntfId::isEthIntfId(status.intfId())) return &ethernetCsmacd;
  if (Pexon::PortChannelIntfId::isPortChannelIntfId(status.intfId())) return &ieee8023adLag;
  return &other;
}

}  // namespace Intf
