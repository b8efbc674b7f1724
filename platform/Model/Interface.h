#pragma once

// The switch's ports: their configuration, status and counters, and the directories that list them.

#include "Pexon/FrameSource.h"
#include "Pexon/IntfId.h"
#include "Pexon/Namespace.h"
#include "Vek/Attribute.h"

namespace Interface {

/// The base of the entities that are kept for each interface, and are named after it.
class IntfEntity : public Vek::Entity {
 public:
  explicit IntfEntity(Pexon::IntfId intfId) : Entity(intfId.stringValue()), intfId_(intfId) {}
  const Pexon::IntfId& intfId() const { return intfId_; }

 private:
  Pexon::IntfId intfId_;
};

struct IntfStatistics {
  U64 inOctets = 0;
  U64 inUcastPkts = 0;
  U64 inMulticastPkts = 0;
  U64 inBroadcastPkts = 0;
  U64 inDiscards = 0;
  U64 inErrors = 0;
  U64 outOctets = 0;
  U64 outUcastPkts = 0;
  U64 outMulticastPkts = 0;
  U64 outBroadcastPkts = 0;
  U64 outDiscards = 0;
  U64 outErrors = 0;

  bool operator==(const IntfStatistics&) const = default;
};

struct EthStatistics {
  U64 alignmentErrors = 0;
  U64 fcsErrors = 0;
  U64 singleCollisionFrames = 0;
  U64 multipleCollisionFrames = 0;
  U64 sqeTestErrors = 0;
  U64 deferredTransmissions = 0;
  U64 lateCollisions = 0;
  U64 excessiveCollisions = 0;
  U64 internalMacTransmitErrors = 0;
  U64 carrierSenseErrors = 0;
  U64 frameTooLongs = 0;
  U64 internalMacReceiveErrors = 0;
  U64 symbolErrors = 0;

  bool operator==(const EthStatistics&) const = default;
};

/// An interface's counters. It holds what was written; a derived class may read them on demand.
class IntfCounter : public Vek::PtrInterface {
 public:
  virtual IntfStatistics statistics() const { return statistics_; }
  void statisticsIs(const IntfStatistics& statistics) { statistics_ = statistics; }

 private:
  IntfStatistics statistics_;
};

/// The counters of a physical port.
class EthIntfCounter : public IntfCounter {
 public:
  virtual EthStatistics ethStatistics() const { return ethStatistics_; }
  void ethStatisticsIs(const EthStatistics& statistics) { ethStatistics_ = statistics; }

 private:
  EthStatistics ethStatistics_;
};

class IntfConfig : public IntfEntity {
 public:
  using IntfEntity::IntfEntity;

  /// The administrative state.
  VEK_FIELD(bool, enabled, true)
};

/// The configuration of an Ethernet port or a LAG.
class EthIntfConfig final : public IntfConfig {
 public:
  using IntfConfig::IntfConfig;
};

enum class OperStatus : U8 { up = 1, down = 2 };

class IntfStatus : public IntfEntity {
 public:
  using IntfEntity::IntfEntity;

  VEK_FIELD(U32, ifIndex)
  /// In bits per second.
  VEK_FIELD(double, speed)
  VEK_FIELD(OperStatus, operStatus, OperStatus::down)
  VEK_FIELD(Vek::String8, deviceName)
  VEK_FIELD(Vek::Ptr<IntfCounter>, counter)
  /// A port's sampled frames. It is set before the status enters a directory, and then stays.
  VEK_FIELD(Vek::Ptr<Pexon::FrameSource>, frameSource)
};

enum class LinkStatus : U8 { unknown = 0, down = 1, up = 2 };

/// How a port takes part in forwarding. Those above `dataLink` forward frames by themselves.
enum class ForwardingModel : S32 { unknown = 0, dataLink = 3, bridged = 4, routed = 5 };

/// The status of an Ethernet port, or the part of a LAG's status that is like one.
class EthIntfStatus : public IntfStatus {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onLinkStatus() {}
    virtual void onForwardingModel() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using IntfStatus::IntfStatus;

  VEK_ATTRIBUTE(LinkStatus, linkStatus, onLinkStatus)
  /// A member of a LAG has `dataLink`.
  VEK_ATTRIBUTE(ForwardingModel, forwardingModel, onForwardingModel)
};

/// The status of a LAG. Its observers hear of its members; watch it as an EthIntfStatus to hear of
/// its link.
class EthLagIntfStatus final : public EthIntfStatus {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onMember(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using EthIntfStatus::EthIntfStatus;

  /// A set: every value is true.
  VEK_COLLECTION(Pexon::IntfId, bool, member, onMember)
};

/// Where on this machine an interface's device lies.
class IntfStatusLocal final : public IntfEntity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onNetNsName() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using IntfEntity::IntfEntity;

  VEK_ATTRIBUTE(Pexon::NamespaceName, netNsName, onNetNsName)
};

class IntfConfigDir : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onIntfConfig(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_COLLECTION(Pexon::IntfId, Vek::Ptr<EthIntfConfig>, intfConfig, onIntfConfig)
};

template <class Status>
class IntfStatusDir : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onIntfStatus(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_COLLECTION(Pexon::IntfId, Vek::Ptr<Status>, intfStatus, onIntfStatus)
};

/// Every Ethernet port and every LAG.
struct EthIntfConfigDir final : IntfConfigDir {
  using IntfConfigDir::IntfConfigDir;
};
struct EthIntfStatusDir final : IntfStatusDir<EthIntfStatus> {
  using IntfStatusDir::IntfStatusDir;
};
struct AllIntfStatusDir final : IntfStatusDir<IntfStatus> {
  using IntfStatusDir::IntfStatusDir;
};

/// The physical ports alone.
struct AllEthPhyIntfConfigDir final : IntfConfigDir {
  using IntfConfigDir::IntfConfigDir;
};
struct AllEthPhyIntfStatusDir final : IntfStatusDir<EthIntfStatus> {
  using IntfStatusDir::IntfStatusDir;
};

/// The LAGs alone.
struct EthLagIntfConfigDir final : IntfConfigDir {
  using IntfConfigDir::IntfConfigDir;
};
struct EthLagIntfStatusDir final : IntfStatusDir<EthLagIntfStatus> {
  using IntfStatusDir::IntfStatusDir;
};

class AllIntfStatusLocalDir final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onIntfStatusLocal(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_COLLECTION(Pexon::IntfId, Vek::Ptr<IntfStatusLocal>, intfStatusLocal, onIntfStatusLocal)
};

/// Mounted for the counters' sake, which the agent reaches through each port's status.
struct AllIntfCounterDir final : Vek::Entity {
  using Entity::Entity;
};
struct AllEthIntfCounterPtrDir final : Vek::Entity {
  using Entity::Entity;
};

}  // namespace Interface

namespace Intf {

/// Answers, for one kind of interface, what the interface MIB asks about it.
class IntfDetailsProvider {
 public:
  constexpr explicit IntfDetailsProvider(U32 ifType) : ifType_(ifType) {}

  U32 ifIndex(const Interface::IntfStatus& status) const { return status.ifIndex(); }
  U32 ifType(const Interface::IntfStatus& /*status*/) const { return ifType_; }
  /// In bits per second.
  double speed(const Interface::IntfStatus& status) const { return status.speed(); }

 private:
  U32 ifType_;
};

/// The provider for a status; there is one for every interface.
const IntfDetailsProvider* intfDetailsProvider(const Interface::IntfStatus& status);

}  // namespace Intf
