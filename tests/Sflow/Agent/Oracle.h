#pragma once

#include <nlohmann/json.hpp>

#include "host/State/State.h"
#include "tests/Sflow/Agent/FakeNetwork.h"

namespace Testing {

/// What the collectors get: how often each sample came by each way, both described in one text.
using Traffic = std::map<std::string, int>;

Traffic trafficOf(const std::vector<FakeNetwork::Sent>& sent);

/// Works out from the switch's state what a settled agent does. It shares no code with the agent.
class Oracle {
 public:
  using Json = nlohmann::json;
  using Hosts = std::map<std::string, std::string>;

  /// traffic() covers this many seconds, in which each port gets a routed frame for each of these.
  static constexpr int window = 2;
  static constexpr std::array destinations = {"203.0.113.1", "2001:db8:ff::1"};

  /// Where the agent may keep something from the past, the oracle accepts what `published`, the
  /// agent's status report, says.
  Oracle(const Host::State& state, const Hosts& hosts, Json published);

  /// False also in a switchover that has not got far enough: the run mode then stays what it was.
  static bool isActive(const Host::State& state);
  /// The only namespace from which the VRF may send; none when it may not.
  static std::optional<std::string> namespaceOf(const Host::State& state, const L3::VrfName& vrf);

  /// The status report, with the counters as published.
  Json report() const;
  Traffic traffic() const;
  size_t openSockets() const;
  std::set<std::string> mountedBgpTables() const;

 private:
  struct Sender {
    Pexon::IpAddr source4;
    Pexon::Ip6Addr source6;
    bool bound = false;
    /// By host name.
    std::map<std::string, std::pair<Pexon::IpGenAddr, U16>> collectors;
    std::optional<std::string> netns;
    bool send = false;

    bool sending() const { return send && netns; }
  };

  Sender sender(const L3::VrfName& vrf, const Host::SflowVrfState& config) const;
  Pexon::Ip6Addr source6(const L3::VrfName& vrf, const Host::InterfaceState& source) const;

  bool isPolled(Pexon::IntfId intf) const;
  bool isSampled(Pexon::IntfId intf) const;
  Json portsThat(bool (Oracle::*are)(Pexon::IntfId) const) const;

  Json runningReport() const;
  Json idleReport() const;

  std::vector<std::string> samples() const;
  FlowSample flowSample(const Host::InterfaceState& port, const Pexon::IpGenAddr& to) const;
  const Host::VrfState* routingVrf(const Host::InterfaceState& port, bool ipv4) const;
  CounterSample counterSample(const Host::InterfaceState& port) const;

  const Host::State& state_;
  const Host::SflowState& sflow_ = state_.sflow;
  const Hosts& hosts_;
  Json published_;
  /// None while sFlow is disabled.
  std::map<L3::VrfName, Sender> senders_;
};

}  // namespace Testing
