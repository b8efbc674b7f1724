#include "PacketAccess/PktManager.h"

namespace Pexon {

const Vek::Ptr<PktManager>& globalPktManager() {
  static const auto manager = Vek::make<PktManager>();
  return manager;
}

}  // namespace Pexon
