#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <ranges>

#include "Model/Sflow.h"
#include "host/State/Read.h"

namespace Host::Read {
namespace {

/// The longest name in the DNS.
constexpr size_t maxNameBytes = 255;
/// The longest that the resolver asks for: its name, besides a trailing dot, and one of its labels.
constexpr size_t maxAskedBytes = 253;
constexpr size_t maxLabelBytes = 63;

/// Where the resolver takes a link's name for the zone; elsewhere it takes only the link's number.
bool isLinkLocal(const Pexon::Ip6Addr& address) {
  static const Pexon::Ip6Prefix linkLocal("fe80::/10");
  static const Pexon::Ip6Prefix multicastLinkLocal("ff02::/16");
  return linkLocal.contains(address) || multicastLinkLocal.contains(address);
}

bool isZoneNumber(std::string_view zone) {
  U32 number = 0;
  const auto [end, error] = std::from_chars(zone.data(), zone.data() + zone.size(), number);
  return error == std::errc() && end == zone.data() + zone.size();
}

/// What the agent's resolver makes of a collector's text without a lookup: the address of a
/// literal in any spelling that it takes as one (127.1, 4294967295, fe80::1%lo), also when it is
/// written from the root, with a trailing dot. None for a name. Raises Refusal for an address
/// whose zone the resolver never takes: a link's name on an address that is not link-local.
std::optional<Pexon::IpGenAddr> literalAddress(const Value& value, std::string_view text) {
  if (text.size() > 1 && text.ends_with('.')) text.remove_suffix(1);
  // A zone names the link of a scoped address; the address is the same on every link, and the
  // link may be one of the VRF's namespace, which the host cannot see.
  if (const size_t zone = text.find('%'); zone != text.npos) {
    const auto address = Pexon::Ip6Addr::parse(text.substr(0, zone));
    if (address && !isLinkLocal(*address) && !isZoneNumber(text.substr(zone + 1))) {
      value.isNot(
          "a host name or address (only a link-local address takes a link's name as its "
          "zone; any other takes the link's number)");
    }
    return address ? std::optional<Pexon::IpGenAddr>(*address) : std::nullopt;
  }
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  const int result = getaddrinfo(std::string(text).c_str(), nullptr, &hints, &results);
  // A resolver short of memory says so even of a literal, which is no fault of the text.
  if (result == EAI_MEMORY || (result == EAI_SYSTEM && errno == ENOMEM)) throw std::bad_alloc();
  if (result != 0) return std::nullopt;
  const Pexon::IpGenAddr address =
      results->ai_family == AF_INET
          ? Pexon::IpGenAddr(Pexon::IpAddr::copyFromBuffer(
                &reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr))
          : Pexon::IpGenAddr(Pexon::Ip6Addr::copyFromBuffer(
                &reinterpret_cast<const sockaddr_in6*>(results->ai_addr)->sin6_addr));
  freeaddrinfo(results);
  return address;
}

/// Letters, digits, hyphens, underscores and dots; a byte beyond ASCII may belong to a name
/// written in another script, and is left to the resolver.
bool hasOnlyNameBytes(std::string_view text) {
  const auto isNameByte = [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c >= 0x80;
  };
  return std::ranges::all_of(text, isNameByte);
}

/// Labels between dots, none empty and none starting or ending with a hyphen; a name written from
/// the root ends in a dot. The resolver would never find another.
bool hasNameLabels(std::string_view text) {
  if (text.ends_with('.')) text.remove_suffix(1);
  for (size_t start = 0;;) {
    const size_t end = std::min(text.find('.', start), text.size());
    const std::string_view label = text.substr(start, end - start);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    if (end == text.size()) return true;
    start = end + 1;
  }
}

bool fitsTheResolver(std::string_view text) {
  if (text.ends_with('.')) text.remove_suffix(1);
  const auto fits = [](const auto& label) { return std::ranges::size(label) <= maxLabelBytes; };
  return text.size() <= maxAskedBytes && std::ranges::all_of(std::views::split(text, '.'), fits);
}

/// The agent's own check of a resolved collector, so that a literal is refused where a name that
/// resolves to it would not be used.
bool isSentTo(const Pexon::IpGenAddr& address) {
  return address.isIpv4() ? Sflow::verifyCollectorIpAddr(address.v4Addr())
                          : Sflow::verifyIp6Addr(address.v6Addr());
}

/// A name is resolved later, and its address checked then; an address is checked now, as the agent
/// would check it, in whatever spelling it is written. A text that is neither can never resolve.
std::string collectorName(const Value& value) {
  constexpr std::string_view unused =
      "an address that the agent sends to (not all zeros, in 0.0.0.0/8, broadcast, multicast, "
      "IPv4-mapped or link-local)";
  const std::string& text = name(value, "a host name or address", maxNameBytes);
  const auto address = literalAddress(value, text);
  if (!address) {
    if (!hasOnlyNameBytes(text)) {
      value.isNot("a host name or address (a name holds only letters, digits, '-', '_' and '.')");
    }
    if (!hasNameLabels(text)) {
      value.isNot(
          "a host name or address (a name's labels between dots are not empty, and neither start "
          "nor end with '-')");
    }
    if (!fitsTheResolver(text)) {
      value.isNot(
          "a host name or address (a name has at most 253 bytes besides a trailing dot, and 63 "
          "between dots)");
    }
    return text;
  }
  if (isSentTo(*address)) return text;
  if (Pexon::IpGenAddr::parse(text)) value.isNot(unused);
  refuse(value.place(), '"' + printable(text) + "\" means " + address->stringValue() +
                            ", which is not " + std::string(unused));
}

std::string stageName(const Value& value) {
  static const std::string what = [] {
    std::string stages;
    for (const std::string_view stage : Redundancy::switchoverStages) {
      stages.append(stages.empty() ? "" : ", ").append(stage);
    }
    return "a switchover stage (" + stages + ')';
  }();
  const std::string& stage = value.text(what);
  if (std::ranges::find(Redundancy::switchoverStages, stage) ==
      Redundancy::switchoverStages.end()) {
    value.isNot(what);
  }
  return stage;
}

Pexon::IpAddr ipv4Address(const Value& value) {
  return value.parsed("an IPv4 address", Pexon::IpAddr::parse);
}

U16 vlanKey(const Value& value) {
  constexpr std::string_view what = "a VLAN id (1 to 4094)";
  const U32 vlan = Pexon::parseNumber(value.text(what), Pexon::VlanIdOrNone::max).value_or(0);
  if (vlan == 0) value.isNot(what);
  return static_cast<U16>(vlan);
}

Pexon::IntfId portName(const Value& value) {
  const Pexon::IntfId intf = interfaceName(value);
  if (!isPort(intf)) value.isNot("a port (EthernetN or Port-ChannelN)");
  return intf;
}

auto sflow() {
  const auto vrf = object<SflowVrfState>({
      {"switchIpAddr", &SflowVrfState::switchIpAddr, ipv4Address},
      {"srcIntfName", &SflowVrfState::srcIntfName, interfaceName},
      {"collectors", &SflowVrfState::collectors,
       mapOf(collectorName, integer<U16>("a UDP port", 1))},
  });
  return object<SflowState>({
      {"enabled", &SflowState::enabled, boolean},
      {"samplingEnabled", &SflowState::samplingEnabled, boolean},
      {"sampleRate", &SflowState::sampleRate, integer<U32>("a sample rate")},
      {"pollingInterval", &SflowState::pollingInterval, integer<U32>("a whole number of seconds")},
      {"outputInterface", &SflowState::outputInterface, boolean},
      {"switchExtension", &SflowState::switchExtension, boolean},
      {"routerExtension", &SflowState::routerExtension, boolean},
      {"rewriteDscp", &SflowState::rewriteDscp, boolean},
      {"disabledIntf", &SflowState::disabledIntf, setOf(interfaceName)},
      {"vrfs", &SflowState::vrfs, mapOf(vrfName, vrf)},
  });
}

void vlanMacs(const Value& value, Edit<MacTable>& table) {
  const U16 vlan = value.key(vlanKey);
  if (value.isNull()) {
    auto entry = table.base().lower_bound({vlan, {}});
    for (; entry != table.base().end() && entry->first.first == vlan; ++entry) {
      table.erase(entry->first);
    }
    return;
  }
  value.forEachMember([&](const Value& member) {
    mergeEntry(member, table, VlanAndMac(vlan, member.key(macAddress)), portName);
  });
}

void macTable(const Value& value, Change& change) {
  if (value.isNull()) return change.macTable.clear();
  value.forEachMember([&](const Value& vlan) { vlanMacs(vlan, change.macTable); });
}

void vrrpVirtualMacs(const Value& value, Change& change) {
  mapOf(interfaceName, setOf(macAddress))(value, change.vrrpVirtualMacs);
}

auto bridging() {
  return object<Change>({
      {"routerMac", &Settings::routerMac, macAddress},
      {"virtualRouterMac", &Settings::virtualRouterMac, macAddress},
      {"vrrpVirtualMacs", vrrpVirtualMacs},
      {"macTable", macTable},
  });
}

auto hardware() {
  return object<HardwareState>({
      {"hardwareOutputInterface", &HardwareState::hardwareOutputInterface, boolean},
      {"sflowDscpRewriteSupported", &HardwareState::sflowDscpRewriteSupported, boolean},
      {"sflowFrameTruncated", &HardwareState::sflowFrameTruncated, boolean},
  });
}

auto redundancy() {
  using enum Redundancy::RedundancyMode;
  const auto mode = oneOf<Redundancy::RedundancyMode>(
      "a redundancy mode (active, standby or switchover)",
      {{"active", active}, {"standby", standby}, {"switchover", switchover}});
  return object<RedundancyState>({
      {"stateful", &RedundancyState::stateful, boolean},
      {"mode", &RedundancyState::mode, mode},
      {"switchoverStage", &RedundancyState::switchoverStage, mapOf(stageName, boolean)},
  });
}

void document(const Value& value, Change& change) {
  static const Fields<Change> fields = {
      {"sflow", &Settings::sflow, sflow()},
      {"interfaces", interfaces},
      {"bridging", bridging()},
      {"vrfs", vrfs},
      {"tunnelDecap", &Settings::tunnelDecap, setOf(ipAddress)},
      {"hardware", &Settings::hardware, hardware()},
      {"redundancy", &Settings::redundancy, redundancy()},
  };
  if (value.isNull()) value.isNot("an object");
  mergeFields(value, change, fields);
}

}  // namespace
}  // namespace Host::Read

Host::Change Host::readPatch(std::istream& json, const State& state) {
  Change change(state);
  // Routes are read as they are parsed: a document that held them would dwarf the tables.
  parseJson(
      json, [&](auto path, const Value& member) { return Read::route(path, member, change); },
      [&](const Value& document) { Read::document(document, change); });
  Read::checkReferences(change);
  return change;
}
