/*
 * Declares the machine that decides, for one VRF, where datagrams go, where they come from and
 * whether they are sent. Its reactors watch the settings, the source interface and the VRF, and
 * most of them lead to handleIpAddr, which writes the source addresses and then the send flag into
 * the status entry. Resolution fills the entry's collectors and ends in the same place. The entry
 * is thus both output and memory: later decisions read the addresses and collectors back from it.
 */
#pragma once

#include "Model/Ip.h"
#include "Model/Sflow.h"
#include "Vek/Machine.h"

namespace Sflow {

// Of these, sflowVrfStatus is where the machine writes its results. The pointers to const are read
// and watched.
struct SflowVrfConfigSmInputs {
  L3::VrfName vrfName;
  Vek::Ptr<const SflowVrfConfig> sflowVrfConfig;
  Vek::Ptr<SflowVrfStatus> sflowVrfStatus;
  Vek::Ptr<Status> sflowStatus;
  Vek::Ptr<const Ip::Status> ipStatus;
  Vek::Ptr<const Ip6::Status> ip6Status;
  Vek::Ptr<const Ip::AllVrfStatusLocal> allVrfStatusLocal;
  VEK_INPUT_NAMES(vrfName, sflowVrfConfig, sflowVrfStatus, sflowStatus, ipStatus, ip6Status,
                  allVrfStatusLocal)
};

/// Keeps one VRF's status entry up to date: its resolved collectors, its source addresses and
/// whether it is to send. The entry keeps all of that when the machine goes.
class SflowVrfConfigSm final : public Vek::Machine<SflowVrfConfigSmInputs> {
  template <class Subject>
  using Reactor = Vek::Reactor<const Subject, SflowVrfConfigSm>;

  struct VekSflowVrfConfig : Reactor<SflowVrfConfig> {
    // The key is the host name to resolve. A key that has been removed arrives here too, and its
    // collectors are then dropped.
    void onCollectorHostAndPort(const Vek::String8& key) override {
      owner().handleCollectorHostAndPort(key);
    }
    void onSrcIntfName() override { owner().handleSrcIntf(); }
    void onSwitchIpAddr() override { owner().handleIpAddr(); }
    // New settings are taken as a whole: handleSrcIntf attaches the interface they name, and the
    // collector pass resolves their hosts and drops entries they lack.
    void onRebound() override {
      owner().handleIpAddr();
      owner().handleSrcIntf();
      owner().handleCollectorHostAndPort();
    }
  };

  struct VekIpStatus : Reactor<Ip::Status> {
    // Covers an interface status that appears or goes. Changes within the status in use arrive
    // through VekIpIntfStatus.
    void onIpIntfStatus(Pexon::IntfId intf) override { owner().handleIpIntfStatus(intf); }
  };

  struct VekIpIntfStatus : Reactor<Ip::IpIntfStatus> {
    void onActiveAddrWithMask() override { owner().handleIpAddr(); }
    void onRebound() override { owner().handleIpAddr(); }
  };

  struct VekIp6Status : Reactor<Ip6::Status> {
    void onIntf(Pexon::IntfId intf) override { owner().handleIp6IntfStatus(intf); }
  };

  struct VekIp6IntfStatus : Reactor<Ip6::IntfStatus> {
    // Which address changed does not matter: the choice looks through the whole set and keeps the
    // current source if it is still there.
    void onAddr(const Pexon::Ip6AddrWithMask&) override { owner().handleIpAddr(); }
  };

  struct VekAllVrfStatusLocal : Reactor<Ip::AllVrfStatusLocal> {
    void onVrf(const L3::VrfName& vrf) override { owner().handleVrfStatus(vrf); }
  };

  // Any VRF but the default one must be active for IPv4 sending, so a change of state can turn it
  // on or off.
  struct VekVrfStatusLocal : Reactor<Ip::VrfStatusLocal> {
    void onState() override { owner().handleIpAddr(); }
    void onRebound() override { owner().handleIpAddr(); }
  };

  // An interface that moves to another VRF no longer serves this one, which makes the IPv4 side
  // invalid.
  struct VekL3Status : Reactor<L3::Intf::Status> {
    void onVrf() override { owner().handleIpAddr(); }
    void onRebound() override { owner().handleIpAddr(); }
  };

 public:
  static Vek::Ptr<SflowVrfConfigSm> SflowVrfConfigSmIs(Inputs inputs);
  explicit SflowVrfConfigSm(Inputs inputs);

  const L3::VrfName& vrfName() const { return inputs_.vrfName; }
  // ConfigSm reads the collectors from here to choose the time of the next resolution.
  const Vek::Ptr<SflowVrfStatus>& sflowVrfStatus() const { return inputs_.sflowVrfStatus; }
  VEK_INPUT(VekSflowVrfConfig, sflowVrfConfig)
  VEK_INPUT(VekIpStatus, ipStatus)
  VEK_INPUT(VekIp6Status, ip6Status)
  VEK_INPUT(VekAllVrfStatusLocal, allVrfStatusLocal)

  /// The source interface's statuses. `l3Status` follows `ipIntfStatus`.
  const Vek::Ptr<const Ip::IpIntfStatus>& ipIntfStatus() const { return ipIntfStatus_.get(); }
  // Also reattaches l3Status, so changes go through this and not straight to ipIntfStatus_. Null
  // detaches both.
  void ipIntfStatusIs(const Vek::Ptr<const Ip::IpIntfStatus>& status);
  Vek::Ptr<const Ip::IpIntfStatus> ipIntfStatusDel();
  VEK_WATCHED(VekIp6IntfStatus, ip6IntfStatus)
  VEK_WATCHED(VekL3Status, l3Status)
  VEK_WATCHED(VekVrfStatusLocal, vrfStatusLocal)

  /// Resolves every collector again. The event loop waits while the resolver does.
  void handleDnsTicker();

 private:
  void handleInitialized();

  // What the machine watches: SflowVrfConfigSm.cpp.
  void handleSrcIntf();
  void handleIpIntfStatus(Pexon::IntfId intf);
  void handleIp6IntfStatus(Pexon::IntfId intf);
  void handleVrfStatus(const L3::VrfName& vrf);
  void setL3StatusInput();
  Pexon::IntfId srcIntf() const;

  // Where the VRF sends to: Collectors.cpp.
  void handleCollectorHostAndPort();
  void handleCollectorHostAndPort(const Vek::String8& key);
  // The body is in Collectors.cpp, so it can be instantiated only there.
  template <class Family>
  void updateCollector(const Vek::String8& key, const Family::Collector& resolved);

  // Where it sends from, and whether it does: SendDecision.cpp.
  void handleIpAddr();
  void updateIpAddr();
  void updateIp6Addr();
  // Runs after the two address updates, because it judges the source addresses stored in the
  // status.
  void updateSendSflowDatagrams();
  // The interface's active address if it has an IPv4 status, otherwise the configured
  // switchIpAddr.
  Pexon::IpAddr getIpAddr() const;
  // Zero when there is no IPv6 status or no address passes the check; unlike IPv4 there is no
  // configured fallback.
  Pexon::Ip6Addr getIp6Addr() const;
  // Needs a valid source, at least one IPv4 collector and a valid VRF. One family that qualifies
  // is enough to send.
  bool isValidIpAddr() const;
  bool isValidIp6Addr() const;
  bool isValidVrf() const;

  // Declared by itself because its setter does more than store the pointer.
  Vek::Input<VekIpIntfStatus> ipIntfStatus_{*this};
};

}  // namespace Sflow
