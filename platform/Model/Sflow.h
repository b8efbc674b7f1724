#pragma once

// The sFlow settings, the agent's status and the sampling hardware.

#include "Model/L3.h"
#include "Pexon/Address.h"
#include "Pexon/IntfId.h"
#include "Vek/Attribute.h"

namespace Sflow {

/// Whether an address may be a collector or a source: any unicast address, loopback included, but
/// for IPv4-mapped and link-local IPv6 ones.
bool verifyIpAddr(Pexon::IpAddr address);
bool verifyIp6Addr(const Pexon::Ip6Addr& address);
/// Whether an IPv4 address may be a collector: a source's address, but none in 0.0.0.0/8, which is
/// "this network" only as a source, so that nothing sent to it gets anywhere.
bool verifyCollectorIpAddr(Pexon::IpAddr address);

/// Where one VRF sends to and from.
class SflowVrfConfig final : public L3::VrfEntity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onCollectorHostAndPort(const Vek::String8&) {}
    virtual void onSrcIntfName() {}
    virtual void onSwitchIpAddr() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using VrfEntity::VrfEntity;

  /// Keyed by the host text.
  VEK_COLLECTION(Vek::String8, Pexon::HostAndPort, collectorHostAndPort, onCollectorHostAndPort)
  VEK_ATTRIBUTE(Vek::String8, srcIntfName, onSrcIntfName)
  VEK_ATTRIBUTE(Pexon::IpAddr, switchIpAddr, onSwitchIpAddr)
};

/// The operator's settings.
class Config final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onEnabled() {}
    virtual void onSamplingEnabled() {}
    virtual void onSampleRate() {}
    virtual void onPollingInterval() {}
    virtual void onOutputInterface() {}
    virtual void onSwitchExtension() {}
    virtual void onRouterExtension() {}
    virtual void onRewriteDscp() {}
    virtual void onDisabledIntf(Pexon::IntfId) {}
    virtual void onSflowVrfConfig(const L3::VrfName&) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_ATTRIBUTE(bool, enabled, onEnabled)
  VEK_ATTRIBUTE(bool, samplingEnabled, onSamplingEnabled, true)
  VEK_ATTRIBUTE(U32, sampleRate, onSampleRate, 1024)
  VEK_ATTRIBUTE(Vek::Seconds, pollingInterval, onPollingInterval, 30)
  VEK_ATTRIBUTE(bool, outputInterface, onOutputInterface)
  VEK_ATTRIBUTE(bool, switchExtension, onSwitchExtension)
  VEK_ATTRIBUTE(bool, routerExtension, onRouterExtension)
  VEK_ATTRIBUTE(bool, rewriteDscp, onRewriteDscp)
  VEK_COLLECTION(Pexon::IntfId, bool, disabledIntf, onDisabledIntf)
  VEK_COLLECTION(L3::VrfName, Vek::Ptr<SflowVrfConfig>, sflowVrfConfig, onSflowVrfConfig)
};

/// Requests about the agent's counters.
class CounterConfig final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onCountersCleared() {}
    virtual void onCounterUpdateRequestTime() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  /// Each change is a request to clear them.
  VEK_ATTRIBUTE(U64, countersCleared, onCountersCleared)
  /// A time later than the status's `counterUpdateTime` is a request to publish them.
  VEK_ATTRIBUTE(Vek::Seconds, counterUpdateRequestTime, onCounterUpdateRequestTime)
};

/// Where one VRF sends to and from, once resolved, and whether it does.
class SflowVrfStatus final : public L3::VrfEntity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onSrcIpAddr() {}
    virtual void onSrcIp6Addr() {}
    virtual void onCollectorIpAndPort(const Vek::String8&) {}
    virtual void onCollectorIp6AndPort(const Vek::String8&) {}
    virtual void onSendSflowDatagrams() {}
    virtual void onSendingSflowDatagrams() {}
    virtual void onSrcIpAddrBindError() {}
    virtual void onSrcIp6AddrBindError() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using VrfEntity::VrfEntity;

  VEK_ATTRIBUTE(Pexon::IpAddr, srcIpAddr, onSrcIpAddr)
  VEK_ATTRIBUTE(Pexon::Ip6Addr, srcIp6Addr, onSrcIp6Addr)
  /// With a source interface, why the socket of the family could not be bound to the source
  /// address at its last try: an errno, or 0 when it was bound or not tried.
  VEK_ATTRIBUTE(int, srcIpAddrBindError, onSrcIpAddrBindError)
  VEK_ATTRIBUTE(int, srcIp6AddrBindError, onSrcIp6AddrBindError)
  VEK_COLLECTION(Vek::String8, Pexon::IpAndPort, collectorIpAndPort, onCollectorIpAndPort)
  VEK_COLLECTION(Vek::String8, Pexon::Ip6AndPort, collectorIp6AndPort, onCollectorIp6AndPort)
  /// The VRF is to send.
  VEK_ATTRIBUTE(bool, sendSflowDatagrams, onSendSflowDatagrams)
  /// One of its sockets is ready.
  VEK_ATTRIBUTE(bool, sendingSflowDatagrams, onSendingSflowDatagrams)
};

/// A VRF's resolved collectors of one family, for code that serves both.
template <class Addr>
struct Collectors;

template <>
struct Collectors<Pexon::IpAddr> {
  static const auto& of(const SflowVrfStatus& vrf) { return vrf.collectorIpAndPort(); }
  static constexpr auto is = &SflowVrfStatus::collectorIpAndPortIs;
  static constexpr auto del = &SflowVrfStatus::collectorIpAndPortDel;
};

template <>
struct Collectors<Pexon::Ip6Addr> {
  static const auto& of(const SflowVrfStatus& vrf) { return vrf.collectorIp6AndPort(); }
  static constexpr auto is = &SflowVrfStatus::collectorIp6AndPortIs;
  static constexpr auto del = &SflowVrfStatus::collectorIp6AndPortDel;
};

/// What the agent is doing, as it is published.
class Status : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onCounterUpdateTime() {}
    virtual void onSendSflowDatagrams() {}
    virtual void onSendingSflowDatagrams() {}
    virtual void onActive() {}
    virtual void onOutputInterface() {}
    virtual void onSwitchExtension() {}
    virtual void onRouterExtension() {}
    virtual void onPollingEnabled() {}
    virtual void onRunIntfForPolling(Pexon::IntfId) {}
    virtual void onSflowVrfStatus(const L3::VrfName&) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  // The counters change with every batch of frames and tell nobody. A reader watches
  // `counterUpdateTime`, which is written after them.
  VEK_FIELD(U64, totalPackets)
  VEK_FIELD(U64, swSamples)
  VEK_FIELD(U64, samplePool)
  VEK_FIELD(U64, datagrams)
  VEK_FIELD(U64, samplesDiscarded)
  void totalPacketsInc(U64 amount) { totalPackets_ += amount; }
  void samplesDiscardedInc(U64 amount) { samplesDiscarded_ += amount; }
  VEK_ATTRIBUTE(Vek::Seconds, counterUpdateTime, onCounterUpdateTime)

  VEK_ATTRIBUTE(bool, sendSflowDatagrams, onSendSflowDatagrams)
  VEK_ATTRIBUTE(bool, sendingSflowDatagrams, onSendingSflowDatagrams)
  VEK_ATTRIBUTE(bool, active, onActive)
  VEK_ATTRIBUTE(bool, outputInterface, onOutputInterface)
  VEK_ATTRIBUTE(bool, switchExtension, onSwitchExtension)
  VEK_ATTRIBUTE(bool, routerExtension, onRouterExtension)
  VEK_ATTRIBUTE(bool, pollingEnabled, onPollingEnabled)
  VEK_COLLECTION(Pexon::IntfId, bool, runIntfForPolling, onRunIntfForPolling)
  VEK_COLLECTION(L3::VrfName, Vek::Ptr<SflowVrfStatus>, sflowVrfStatus, onSflowVrfStatus)

  /// The VRF's entry, which is made when it is missing.
  Vek::Ptr<SflowVrfStatus> sflowVrfStatusIs(const L3::VrfName& vrf);
};

/// The agent's own copy of the status, which its machines write in either run mode.
class LocalStatus final : public Status {
 public:
  using Status::Status;
};

/// What the agent asks of the sampling hardware.
class HwConfig final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onEnabled() {}
    virtual void onSampleRate() {}
    virtual void onRunIntf(Pexon::IntfId) {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_ATTRIBUTE(bool, enabled, onEnabled)
  VEK_ATTRIBUTE(U32, sampleRate, onSampleRate)
  VEK_COLLECTION(Pexon::IntfId, bool, runIntf, onRunIntf)
};

/// What the sampling hardware reports.
class HwStatus final : public Vek::Entity {
 public:
  struct NotifieeConst : Vek::Notifiee {
    virtual void onSampleRate() {}
    virtual void onHardwareOutputInterface() {}
  };
  Vek::Observers<NotifieeConst> observers{*this};
  using Entity::Entity;

  VEK_ATTRIBUTE(U32, sampleRate, onSampleRate)
  /// The trailer of a sampled frame may name its output interface.
  VEK_ATTRIBUTE(bool, hardwareOutputInterface, onHardwareOutputInterface)
};

}  // namespace Sflow
