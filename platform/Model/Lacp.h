#pragma once

#include "Pexon/Address.h"
#include "Pexon/IntfId.h"
#include "Vek/Attribute.h"

namespace Lacp {

struct PortStatus {
  Pexon::EthAddr actorSystem;
  Pexon::EthAddr partnerSystem;
  /// The operational states.
  U8 actorState = 0;
  U8 partnerState = 0;

  bool operator==(const PortStatus&) const = default;
};

struct PortCounters {
  U64 lacpdusRx = 0;
  U64 markersRx = 0;
  U64 markerResponsesRx = 0;
  U64 unknownRx = 0;
  U64 illegalRx = 0;
  U64 lacpdusTx = 0;
  U64 markersTx = 0;
  U64 markerResponsesTx = 0;

  bool operator==(const PortCounters&) const = default;
};

/// The LAG members that run LACP.
class LacpStatus final : public Vek::Entity {
 public:
  using Entity::Entity;
  VEK_TABLE(Pexon::IntfId, PortStatus, portStatus)
};

class LacpCounters final : public Vek::Entity {
 public:
  using Entity::Entity;
  VEK_TABLE(Pexon::IntfId, PortCounters, portCounters)
};

}  // namespace Lacp

namespace Lag {

/// Mounted, but the agent reads a LAG's members from its status.
struct Config final : Vek::Entity {
  using Entity::Entity;
};

}  // namespace Lag
