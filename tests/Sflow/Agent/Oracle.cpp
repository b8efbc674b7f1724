/*
 * Works out from the state of the host what the agent should report and send, for comparison with
 * what it really did. The constructor derives one sender per VRF, and the report, the traffic and
 * the socket count all build on these. Expected and observed samples pass through the same text
 * functions and are counted by that text, so a field that is not printed is not compared, while a
 * sample that comes too often or too rarely shows. The published report is an input as well: it
 * supplies the earlier choice of IPv6 source and the status fields that are not derived here.
 */
#include "tests/Sflow/Agent/Oracle.h"

#include <sstream>

namespace Testing {
namespace {

using Pexon::IntfId;
using Pexon::IpGenAddr;

// The result points into the map, so the map must outlive it; null means that the key is missing.
template <class Map>
const Map::mapped_type* find(const Map& map, const typename Map::key_type& key) {
  const auto entry = map.find(key);
  return entry == map.end() ? nullptr : &entry->second;
}

/// Good for the addresses that the test uses.
bool isUsable(const IpGenAddr& address) {
  // The check goes by the text, so a new multicast or link-local address in the test must begin
  // with 224. or fe80: to be recognised.
  const std::string text = address.stringValue();
  return text != "0.0.0.0" && text != "::" && !text.starts_with("224.") &&
         !text.starts_with("fe80:");
}

const Host::Paths* longestMatch(const Host::Routes& routes, const IpGenAddr& address) {
  const Host::Routes::value_type* best = nullptr;
  for (const auto& route : routes) {
    const Pexon::IpGenPrefix& prefix = route.first;
    // The families must agree before the prefix is read as IPv4 or IPv6 below.
    if (prefix.address().family() != address.family()) continue;
    const bool holds = address.isIpv4() ? prefix.v4Prefix().contains(address.v4Addr())
                                        : prefix.v6Prefix().contains(address.v6Addr());
    if (holds && (!best || prefix.length() > best->first.length())) best = &route;
  }
  return best ? &*best->second : nullptr;
}

std::string text(const Way& way, const IpGenAddr& agent) {
  std::ostringstream out;
  out << "agent " << agent << " in '" << way.netns << "' bound to '" << way.source << "' to "
      << way.destination << " port " << way.port << ": ";
  return out.str();
}

std::string text(const FlowSample& sample) {
  std::ostringstream out;
  out << "flow of " << sample.sourceId << " in " << sample.input << " rate " << sample.rate;
  if (sample.extendedSwitch) out << " switch";
  if (sample.router) out << " via " << sample.router->nexthop;
  if (sample.gateway) out << " AS " << sample.gateway->as << " pref " << sample.gateway->localpref;
  return out.str();
}

std::string text(const CounterSample& sample) {
  std::ostringstream out;
  out << "counters of " << sample.sourceId;
  if (sample.generic) out << " if " << sample.generic->ifIndex << ": " << sample.generic->inOctets;
  if (sample.lagPort) out << " in LAG " << sample.lagPort->attachedAggregate;
  return out.str();
}

}  // namespace

// The way comes from the system calls and the agent address from inside the datagram, so the key
// ties the two together. Samples are counted one by one, so it does not matter how they are spread
// over datagrams.
Traffic trafficOf(const std::vector<FakeNetwork::Sent>& sent) {
  Traffic traffic;
  for (const auto& [way, bytes] : sent) {
    const Datagram datagram = decodeDatagram(bytes);
    const std::string by = text(way, datagram.agentAddress);
    for (const FlowSample& sample : datagram.flowSamples) ++traffic[by + text(sample)];
    for (const CounterSample& sample : datagram.counterSamples) ++traffic[by + text(sample)];
  }
  return traffic;
}

Oracle::Oracle(const Host::State& state, const Hosts& hosts, Json published)
    : state_(state), hosts_(hosts), published_(std::move(published)) {
  // Without senders, traffic is empty and openSockets gives 0.
  if (!sflow_.enabled) return;
  for (const auto& [vrf, config] : sflow_.vrfs) senders_[vrf] = sender(vrf, config);
}

bool Oracle::isActive(const Host::State& state) {
  using enum Redundancy::RedundancyMode;
  const auto& [stateful, mode, stages] = state.redundancy;
  const bool* tookOver = find(stages, "CriticalServices");
  // A stateful standby is not active. During a switchover it becomes active once the stage
  // CriticalServices is present and true; a missing stage counts as false.
  return !stateful || mode == active || (mode == switchover && tookOver && *tookOver);
}

// No value means that the VRF is missing or its namespace cannot be opened. An empty name is a
// proper result, the host's own namespace, so test the optional and not the text.
std::optional<std::string> Oracle::namespaceOf(const Host::State& state, const L3::VrfName& vrf) {
  const Host::VrfState* held = find(state.vrfs, vrf);
  if (!held || held->netns.stringValue() == FakeNetwork::missingNamespace) return std::nullopt;
  return held->netns.stringValue();
}

Oracle::Sender Oracle::sender(const L3::VrfName& vrf, const Host::SflowVrfState& config) const {
  const Host::InterfaceState* source = find(state_.interfaces, config.srcIntfName);
  const bool hasIpv4 = source && source->ipv4;
  // The interface's IPv4 address takes precedence over switchIpAddr, which steps in when the
  // interface is missing or has no IPv4 address. IPv6 has no such fallback. The sender counts as
  // bound as soon as an interface is configured, even if that interface does not exist.
  Sender result{.source4 = hasIpv4 ? source->ipv4->address : config.switchIpAddr,
                .source6 = source ? source6(vrf, *source) : Pexon::Ip6Addr(),
                .bound = !config.srcIntfName.empty(),
                .netns = namespaceOf(state_, vrf)};

  const Host::VrfState* held = find(state_.vrfs, vrf);
  // The VRF must match only if the address comes from the interface; switchIpAddr belongs to no
  // interface and is exempt.
  const bool ready4 =
      isUsable(result.source4) && held && held->active && (!hasIpv4 || source->vrf == vrf);
  // On purpose, IPv6 asks nothing of the VRF.
  const bool ready6 = isUsable(result.source6);
  for (const auto& [host, port] : config.collectors) {
    const std::string* literal = find(hosts_, host);
    const auto address = IpGenAddr::parse(literal ? *literal : host);
    // A name that does not resolve is parsed as an address itself, which fails for
    // unknown.example. Such a collector is missing from the report as well as from the traffic.
    if (!address || !isUsable(*address)) continue;
    result.collectors[host] = {*address, port};
    // One collector of a ready family is enough for the whole VRF. In an inactive VRF, ready4 is
    // false, yet an IPv6 collector with a usable source sets send, and the IPv4 collectors then
    // get datagrams too.
    result.send |= address->isIpv4() ? ready4 : ready6;
  }
  return result;
}

/// An earlier choice stands while the interface has it, so any usable address will do.
Pexon::Ip6Addr Oracle::source6(const L3::VrfName& vrf, const Host::InterfaceState& source) const {
  // The name goes into the pointer unescaped, so a VRF name must not contain a slash or a tilde.
  const Json::json_pointer place("/status/vrfs/" + vrf.stringValue() + "/srcIp6Addr");
  const Pexon::Ip6Addr chosen(published_.value(place, "::"));
  Pexon::Ip6Addr usable;
  for (const auto& [address, length] : source.ipv6) {
    // The first usable address is taken, and only the earlier choice may replace it. With fc00::1
    // and fc00::2 and an earlier choice of fc00::2, the loop takes fc00::1 and then fc00::2;
    // without that choice it stays with fc00::1.
    if (isUsable(address) && (usable.isZero() || address == chosen)) usable = address;
  }
  return usable;
}

bool Oracle::isPolled(IntfId intf) const {
  const Host::InterfaceState& port = state_.interfaces.at(intf);
  return Host::isPort(intf) && port.enabled && port.linkUp && !sflow_.disabledIntf.contains(intf);
}

// A LAG member is still polled but yields no flow samples, so it can be in runIntfForPolling
// without being in runIntf.
bool Oracle::isSampled(IntfId intf) const {
  return isPolled(intf) && state_.interfaces.at(intf).lag.empty();
}

// The names follow the order of the interface map, and JSON arrays compare element by element, so
// the order is part of the expectation.
Oracle::Json Oracle::portsThat(bool (Oracle::*are)(IntfId) const) const {
  Json names = Json::array();
  for (const auto& [intf, port] : state_.interfaces) {
    if ((this->*are)(intf)) names.push_back(intf.stringValue());
  }
  return names;
}

Oracle::Json Oracle::report() const { return sflow_.enabled ? runningReport() : idleReport(); }

Oracle::Json Oracle::runningReport() const {
  Json vrfs = Json::object();
  bool send = false;
  bool sending = false;
  for (const auto& [vrf, from] : senders_) {
    Json collectors = Json::object();
    for (const auto& [host, collector] : from.collectors) {
      const std::string address = collector.first.stringValue();
      collectors[host] = (collector.first.isIpv4() ? address : '[' + address + ']') + ':' +
                         std::to_string(collector.second);
    }
    vrfs[vrf.stringValue()] = {{"srcIpAddr", from.source4.stringValue()},
                               {"srcIp6Addr", from.source6.stringValue()},
                               {"collectors", collectors},
                               {"sendSflowDatagrams", from.send},
                               {"sendingSflowDatagrams", from.sending()}};
    send |= from.send;
    sending |= from.sending();
  }

  const Json polled = portsThat(&Oracle::isPolled);
  // Starting from the published status keeps the fields that are not derived here. update replaces
  // whole top-level values, so a VRF without a sender disappears from vrfs instead of being
  // merged.
  Json status = published_.at("status");
  status.update({{"active", true},
                 {"sendSflowDatagrams", send},
                 {"sendingSflowDatagrams", sending},
                 {"outputInterface", sflow_.outputInterface},
                 {"switchExtension", sflow_.outputInterface && sflow_.switchExtension},
                 {"routerExtension", sflow_.outputInterface && sflow_.routerExtension},
                 {"pollingEnabled", sflow_.pollingInterval != 0 && !polled.empty()},
                 {"runIntfForPolling", polled},
                 {"vrfs", vrfs}});
  // hwConfig is built from nothing, unlike the status, so it must list every field that is
  // expected there.
  return {{"status", status},
          {"hwConfig",
           {{"enabled", sflow_.samplingEnabled},
            {"sampleRate", sflow_.sampleRate},
            {"runIntf", portsThat(&Oracle::isSampled)}}}};
}

/// On purpose, disabling leaves the rate, the extension flags and the VRFs' addresses as they were.
Oracle::Json Oracle::idleReport() const {
  const Json silent = {{"sendSflowDatagrams", false}, {"sendingSflowDatagrams", false}};
  Json idle = published_;
  Json& status = idle["status"];
  status.update(silent);
  status.update(
      {{"active", false}, {"pollingEnabled", false}, {"runIntfForPolling", Json::array()}});
  // Only the two send flags change in each VRF; its addresses and collectors stay as published.
  for (Json& vrf : status["vrfs"]) vrf.update(silent);
  idle["hwConfig"].update({{"enabled", false}, {"runIntf", Json::array()}});
  return idle;
}

Traffic Oracle::traffic() const {
  const std::vector<std::string> all = samples();
  Traffic result;
  for (const auto& [vrf, from] : senders_) {
    if (!from.sending()) continue;
    for (const auto& [host, collector] : from.collectors) {
      const auto& [address, port] = collector;
      // A VRF has one send decision. Once that is taken, any family with a source address sends.
      const IpGenAddr agent = address.isIpv4() ? IpGenAddr(from.source4) : from.source6;
      if (agent.v6Addr().isZero()) continue;
      // An unbound socket has no source in the way, but the datagram still names the agent
      // address. The namespace is read without a check, so sending() must imply that there is one.
      const std::string by =
          text({*from.netns, from.bound ? agent : IpGenAddr(), address, port}, agent);
      for (const std::string& sample : all) ++result[by + sample];
    }
  }
  return result;
}

std::vector<std::string> Oracle::samples() const {
  // On purpose, a fraction of a second is cut off, even if that leaves no polling.
  const auto interval = static_cast<int>(sflow_.pollingInterval);
  // An interval of 0.5 has become 0 here and gives no polls, although runningReport still shows
  // polling as enabled, since it compares the uncut value. The test for 0 also prevents a division
  // by zero.
  const int polls = interval == 0 ? 0 : window / interval;
  std::vector<std::string> all;
  for (const auto& [intf, port] : state_.interfaces) {
    if (!isPolled(intf)) continue;
    for (int poll = 0; poll < polls; ++poll) all.push_back(text(counterSample(port)));
    if (!isSampled(intf) || !sflow_.samplingEnabled) continue;
    for (const char* to : destinations) all.push_back(text(flowSample(port, IpGenAddr(to))));
  }
  return all;
}

FlowSample Oracle::flowSample(const Host::InterfaceState& port, const IpGenAddr& to) const {
  FlowSample sample{.sourceId = port.ifIndex, .rate = sflow_.sampleRate, .input = port.ifIndex};
  if (sflow_.outputInterface && sflow_.switchExtension) sample.extendedSwitch = SwitchRecord();

  const Host::VrfState* vrf = routingVrf(port, to.isIpv4());
  const Host::Paths* paths = vrf ? longestMatch(vrf->routes, to) : nullptr;
  // Without a next hop, the sample gets neither router nor gateway data. Past this line vrf is not
  // null, because paths were found in it.
  if (!paths || paths->nextHops->empty()) return sample;
  if (sflow_.outputInterface && sflow_.routerExtension) {
    sample.router = {.nexthop = paths->nextHops->front().address};
  }
  // The gateway data does not depend on outputInterface, unlike the switch and router data. With
  // AS 65001 exported and a first path of preference 150, the text ends in "AS 65001 pref 150".
  if (vrf->bgp && vrf->bgp->exported && !paths->bgp.empty()) {
    sample.gateway = {.as = vrf->bgp->as, .localpref = paths->bgp.front()->localPref};
  }
  return sample;
}

/// The VRF that routes the port's untagged frames of one family, if any does.
const Host::VrfState* Oracle::routingVrf(const Host::InterfaceState& port, bool ipv4) const {
  const auto routes = [ipv4](const Host::InterfaceState* intf) {
    return intf && (ipv4 ? intf->ipv4.has_value() : !intf->ipv6.empty());
  };
  const Host::InterfaceState* ingress = &port;
  // A port with an address of the family routes for itself, whatever its mode. Otherwise an access
  // or trunk port hands untagged frames to the interface of its native VLAN, which may be missing;
  // find then gives null, and routes accepts that.
  if (!routes(ingress) && port.mode != Host::PortMode::routed) {
    ingress = find(state_.interfaces, IntfId(IntfId::Kind::vlan, port.nativeVlan));
  }
  // On purpose, IPv6 is routed in the default VRF only.
  if (!routes(ingress) || (!ipv4 && ingress->vrf != L3::defaultVrf)) return nullptr;
  return &state_.vrfs.at(ingress->vrf);
}

CounterSample Oracle::counterSample(const Host::InterfaceState& port) const {
  CounterSample sample{
      .sourceId = port.ifIndex,
      .generic = GenericRecord{.ifIndex = port.ifIndex, .inOctets = port.counters.inOctets}};
  // A static LAG, without LACP, leaves the record out. With LACP, a member of Port-Channel1
  // reports that LAG's ifIndex, 4 in the first state.
  if (!port.lag.empty() && port.lacp) {
    sample.lagPort = {.attachedAggregate = state_.interfaces.at(port.lag).ifIndex};
  }
  return sample;
}

// A sending VRF holds one socket per family, even if its collectors are all of one family.
size_t Oracle::openSockets() const {
  constexpr size_t families = 2;
  return families *
         std::ranges::count_if(senders_, [](const auto& vrf) { return vrf.second.sending(); });
}

// Both families' tables are expected for each VRF that exports BGP, although routingVrf uses IPv6
// in the default VRF only. The sFlow settings play no part here.
std::set<std::string> Oracle::mountedBgpTables() const {
  std::set<std::string> paths;
  for (const auto& [name, vrf] : state_.vrfs) {
    if (!vrf.bgp || !vrf.bgp->exported) continue;
    paths.insert("routing/bgp/bgpRouteInfoStatus/" + name.stringValue());
    paths.insert("routing6/bgp/bgpRouteInfoStatus/" + name.stringValue());
  }
  return paths;
}

}  // namespace Testing
