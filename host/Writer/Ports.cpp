#include "host/Writer/Interfaces.h"

namespace Host {
namespace {

using Interface::ForwardingModel;
using Pexon::IntfId;

bool isLag(IntfId intf) { return Pexon::PortChannelIntfId::isPortChannelIntfId(intf); }

/// Whether a port keeps its status through a change, and is not removed, or removed and added.
bool lasts(const InterfaceState* before, const InterfaceState* after) {
  return before && after && before->ifIndex == after->ifIndex && before->device == after->device &&
         before->framing == after->framing;
}

Bridging::SwitchIntfConfig switchport(const InterfaceState& port) {
  Bridging::SwitchIntfConfig config{.switchportMode = port.mode, .nativeVlan = port.nativeVlan};
  for (const U16 vlan : port.vlans) config.trunkVlans.set(vlan);
  return config;
}

ForwardingModel forwardingModel(const InterfaceState& port) {
  if (!port.lag.empty()) return ForwardingModel::dataLink;
  return port.mode == PortMode::routed ? ForwardingModel::routed : ForwardingModel::bridged;
}

void writeStatus(Interface::EthIntfStatus& status, const InterfaceState& port) {
  const bool up = port.enabled && port.linkUp;
  status.ifIndexIs(port.ifIndex);
  status.deviceNameIs(port.device.empty() ? status.name() : port.device);
  status.speedIs(static_cast<double>(port.speed));
  status.operStatusIs(up ? Interface::OperStatus::up : Interface::OperStatus::down);
  // The link goes down first and comes up last, so that the port never runs by mistake.
  if (!up) status.linkStatusIs(Interface::LinkStatus::down);
  status.forwardingModelIs(forwardingModel(port));
  if (up) status.linkStatusIs(Interface::LinkStatus::up);
}

/// The entry that a directory holds, or else a new one that is not listed yet.
template <class T>
Vek::Ptr<T> orNew(const Vek::Ptr<T>& entry, IntfId intf) {
  return entry ? entry : Vek::make<T>(intf);
}

/// Writes one edit of the ports, or takes it back.
class PortWriter {
 public:
  PortWriter(const Models& models, Hardware& hardware, const Edit<Interfaces>& edit, bool back)
      : models_(models), hardware_(hardware), edit_(edit), back_(back) {}

  /// Every departure precedes every arrival, for ports may trade an ifIndex, a device or members.
  void write() {
    forEachPort([&](IntfId intf, const InterfaceState* before, const InterfaceState* after) {
      if (!before) return;
      if (!lasts(before, after) || before->lag != after->lag) leaveLag(intf, before->lag);
      if (!lasts(before, after)) remove(intf);
    });
    forEachPort([&](IntfId intf, const InterfaceState* /*before*/, const InterfaceState* after) {
      if (after) put(intf, *after);
    });
    for (const IntfId member : joining_) {
      const IntfId lag = orEmpty(back_ ? edit_.before(member) : edit_.after(member)).lag;
      if (!lag.empty()) models_.ethLagIntfStatusDir->intfStatus(lag)->memberIs(member, true);
    }
  }

 private:
  /// Visits each port that differs with the state it had and the one it is to have.
  void forEachPort(auto visit) const {
    edit_.forEach([&](IntfId intf, const InterfaceState* before, const InterfaceState* after) {
      if (!isPort(intf)) return;
      if (back_) return visit(intf, after, before);
      visit(intf, before, after);
    });
  }

  void leaveLag(IntfId member, IntfId lag) const {
    if (const auto status = models_.ethLagIntfStatusDir->intfStatus(lag)) status->memberDel(member);
  }

  void remove(IntfId intf) {
    if (const auto lag = models_.ethLagIntfStatusDir->intfStatus(intf)) {
      // The agent forgets a member only when it sees it leave.
      for (const IntfId member : lag->member().keys()) joining_.insert(member);
      lag->memberDelAll();
    }
    models_.ethLagIntfStatusDir->intfStatusDel(intf);
    models_.ethPhyIntfStatusDir->intfStatusDel(intf);
    models_.allIntfStatusDir->intfStatusDel(intf);
    models_.ethIntfStatusDir->intfStatusDel(intf);
    models_.allIntfStatusLocalDir->intfStatusLocalDel(intf);
    models_.topoConfig->blockedDel(intf);
    models_.bridgingConfig->switchIntfConfigDel(intf);
    kindConfigDir(intf).intfConfigDel(intf);
    models_.ethIntfConfigDir->intfConfigDel(intf);
    writeLacp(intf, std::nullopt);
    hardware_.portDel(intf);
  }

  void put(IntfId intf, const InterfaceState& port) {
    const auto config = orNew(models_.ethIntfConfigDir->intfConfig(intf), intf);
    config->enabledIs(port.enabled);
    models_.ethIntfConfigDir->intfConfigIs(intf, config);
    kindConfigDir(intf).intfConfigIs(intf, config);

    models_.bridgingConfig->switchIntfConfigIs(intf, switchport(port));
    models_.topoConfig->blockedIs(intf, port.blocked);
    writeLacp(intf, port.lag.empty() ? std::nullopt : port.lacp);

    const auto local = orNew(models_.allIntfStatusLocalDir->intfStatusLocal(intf), intf);
    local->netNsNameIs(port.netns);
    models_.allIntfStatusLocalDir->intfStatusLocalIs(intf, local);

    if (isLag(intf)) {
      putStatus(*models_.ethLagIntfStatusDir, intf, port);
    } else {
      putStatus(*models_.ethPhyIntfStatusDir, intf, port);
      joining_.insert(intf);
    }
  }

  /// The agent starts on a port when it enters `kindDir`.
  void putStatus(auto& kindDir, IntfId intf, const InterfaceState& port) const {
    const auto [source, counter] = hardware_.portIs(intf, port);
    counter->statisticsIs(port.counters);
    counter->ethStatisticsIs(port.counters);

    const auto status = orNew(kindDir.intfStatus(intf), intf);
    status->frameSourceIs(source);
    status->counterIs(counter);
    writeStatus(*status, port);
    models_.ethIntfStatusDir->intfStatusIs(intf, status);
    models_.allIntfStatusDir->intfStatusIs(intf, status);
    kindDir.intfStatusIs(intf, status);
  }

  void writeLacp(IntfId intf, const std::optional<LacpState>& lacp) const {
    if (lacp) {
      models_.lacpStatus->portStatusIs(intf, *lacp);
      models_.lacpCounters->portCountersIs(intf, *lacp);
    } else {
      models_.lacpStatus->portStatusDel(intf);
      models_.lacpCounters->portCountersDel(intf);
    }
  }

  Interface::IntfConfigDir& kindConfigDir(IntfId intf) const {
    if (isLag(intf)) return *models_.ethLagIntfConfigDir;
    return *models_.ethPhyIntfConfigDir;
  }

  const Models& models_;
  Hardware& hardware_;
  const Edit<Interfaces>& edit_;
  bool back_;
  /// The ports that may have to be put into their LAG, once all LAGs are there.
  std::set<IntfId> joining_;
};

}  // namespace

void writePorts(const Models& models, Hardware& hardware, const Edit<Interfaces>& interfaces,
                bool back) {
  PortWriter(models, hardware, interfaces, back).write();
}

}  // namespace Host
