/*
 * Merges the interfaces part of a patch into a Change. `interfaces` walks the object by interface
 * name and hands each entry to `interface`, which picks the field list for that kind of name and
 * lets mergeFields apply it. A field list pairs a key with a member and its reader or merger, and
 * an unsuitable value is refused as it is read. Rules that tie members together are checked after
 * the merge, so they also see what the patch left unchanged. The field lists are built on first
 * use and shared by later calls.
 */
#include <net/if.h>

#include "host/State/Read.h"

namespace Host::Read {
namespace {

/// A data source id has 24 bits for it.
constexpr U32 maxIfIndex = 0xffffff;

Pexon::IpAddrWithMask ipv4WithLength(const Value& value) {
  return value.parsed("an IPv4 address with its length", Pexon::IpAddrWithMask::parse);
}

Pexon::Ip6AddrWithMask ipv6WithLength(const Value& value) {
  return value.parsed("an IPv6 address with its length", Pexon::Ip6AddrWithMask::parse);
}

// Goes through a set, so the list comes out ascending and without duplicates: [20, 10, 20] gives
// {10, 20}.
std::vector<U16> vlans(const Value& value) {
  const std::set<U16> sorted = setOf(vlanId)(value);
  return {sorted.begin(), sorted.end()};
}

// IFNAMSIZ counts the terminating null byte, so the name itself may hold one byte less.
std::string deviceName(const Value& value) { return name(value, "a device name", IFNAMSIZ - 1); }

// Null does not get this far: Field puts back the member's initial value, which is how a patch
// takes a port out of its Port-Channel.
Pexon::IntfId lagName(const Value& value) {
  const Pexon::IntfId intf = interfaceName(value);
  if (!Pexon::PortChannelIntfId::isPortChannelIntfId(intf)) value.isNot("a Port-Channel");
  return intf;
}

// Each as wide as its field in a counter sample: a wider value would go out cut short.
U64 octets(const Value& value) { return integer<U64>("a count of octets")(value); }
// The agent takes the count of octets sent for a signed one, and sends a negative count as 0.
U64 octetsSent(const Value& value) {
  return integer<U64>("a count of octets sent", 0, std::numeric_limits<S64>::max())(value);
}
// Takes 0 to 4294967295; 4294967296 is refused rather than wrapped to 0.
U32 count(const Value& value) { return integer<U32>("a count")(value); }

// Null makes the whole LACP state absent, while an empty object creates one with initial values.
// Otherwise the keys given are merged into the state that is there, and the others keep their
// values.
auto lacp() {
  const auto state = integer<U8>("an LACP state");
  return optionalObject<LacpState>({
      {"actorSystem", &LacpState::actorSystem, macAddress},
      {"partnerSystem", &LacpState::partnerSystem, macAddress},
      {"actorState", &LacpState::actorState, state},
      {"partnerState", &LacpState::partnerState, state},
      {"lacpdusRx", &LacpState::lacpdusRx, count},
      {"markersRx", &LacpState::markersRx, count},
      {"markerResponsesRx", &LacpState::markerResponsesRx, count},
      {"unknownRx", &LacpState::unknownRx, count},
      {"illegalRx", &LacpState::illegalRx, count},
      {"lacpdusTx", &LacpState::lacpdusTx, count},
      {"markersTx", &LacpState::markersTx, count},
      {"markerResponsesTx", &LacpState::markerResponsesTx, count},
  });
}

// A merger, not a reader: a patch with only inOctets leaves the other counters as they were, and
// null for the whole object resets them together.
auto counters() {
  return object<CounterState>({
      {"inOctets", &CounterState::inOctets, octets},
      {"inUcastPkts", &CounterState::inUcastPkts, count},
      {"inMulticastPkts", &CounterState::inMulticastPkts, count},
      {"inBroadcastPkts", &CounterState::inBroadcastPkts, count},
      {"inDiscards", &CounterState::inDiscards, count},
      {"inErrors", &CounterState::inErrors, count},
      {"outOctets", &CounterState::outOctets, octetsSent},
      {"outUcastPkts", &CounterState::outUcastPkts, count},
      {"outMulticastPkts", &CounterState::outMulticastPkts, count},
      {"outBroadcastPkts", &CounterState::outBroadcastPkts, count},
      {"outDiscards", &CounterState::outDiscards, count},
      {"outErrors", &CounterState::outErrors, count},
      {"alignmentErrors", &CounterState::alignmentErrors, count},
      {"fcsErrors", &CounterState::fcsErrors, count},
      {"singleCollisionFrames", &CounterState::singleCollisionFrames, count},
      {"multipleCollisionFrames", &CounterState::multipleCollisionFrames, count},
      {"sqeTestErrors", &CounterState::sqeTestErrors, count},
      {"deferredTransmissions", &CounterState::deferredTransmissions, count},
      {"lateCollisions", &CounterState::lateCollisions, count},
      {"excessiveCollisions", &CounterState::excessiveCollisions, count},
      {"internalMacTransmitErrors", &CounterState::internalMacTransmitErrors, count},
      {"carrierSenseErrors", &CounterState::carrierSenseErrors, count},
      {"frameTooLongs", &CounterState::frameTooLongs, count},
      {"internalMacReceiveErrors", &CounterState::internalMacReceiveErrors, count},
      {"symbolErrors", &CounterState::symbolErrors, count},
  });
}

using InterfaceFields = Fields<InterfaceState>;

// Takes the left list by value, so the caller's list stays as it is. The two lists should share no
// key: mergeFields looks up the first match, so the right one's entry would be passed over.
InterfaceFields operator+(InterfaceFields fields, const InterfaceFields& more) {
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

InterfaceFields portFields() {
  using enum Bridging::SwitchportMode;
  // oneOf and integer keep a view of their description, not a copy. The text must therefore
  // outlive the field list, as a literal does.
  const auto mode = oneOf<PortMode>(
      "a port mode (access, trunk, tunnel or routed)",
      {{"access", access}, {"trunk", trunk}, {"tunnel", dot1qTunnel}, {"routed", routed}});
  const auto framing = oneOf<Framing>("a framing (plain or hardware)",
                                      {{"plain", Framing::plain}, {"hardware", Framing::hardware}});
  const auto speed = integer<U64>("a speed in bits per second", 0, std::numeric_limits<S64>::max());
  // An ifIndex starts at 1 because 0 stands for one that was not given, which `interface` refuses
  // on a port.
  return {
      {"ifIndex", &InterfaceState::ifIndex, integer<U32>("an ifIndex", 1, maxIfIndex)},
      {"speed", &InterfaceState::speed, speed},
      {"enabled", &InterfaceState::enabled, boolean},
      {"linkUp", &InterfaceState::linkUp, boolean},
      {"mode", &InterfaceState::mode, mode},
      {"nativeVlan", &InterfaceState::nativeVlan, vlanId},
      {"vlans", &InterfaceState::vlans, vlans},
      {"blocked", &InterfaceState::blocked, boolean},
      {"device", &InterfaceState::device, deviceName},
      {"netns", &InterfaceState::netns, namespaceName},
      {"framing", &InterfaceState::framing, framing},
      {"counters", &InterfaceState::counters, counters()},
  };
}

// Decides which keys an interface may have, since mergeFields refuses an unlisted one. Vlan1 takes
// only ipv4, ipv6 and vrf; a Port-Channel takes the port keys too; an Ethernet interface also
// takes lag and lacp.
const InterfaceFields& fieldsOf(Pexon::IntfId intf) {
  static const InterfaceFields any = {
      {"ipv4", &InterfaceState::ipv4, ipv4WithLength},
      {"ipv6", &InterfaceState::ipv6, setOf(ipv6WithLength)},
      {"vrf", &InterfaceState::vrf, vrfName},
  };
  // Each list is built from the one before it, so their order matters.
  static const InterfaceFields port = portFields() + any;
  static const InterfaceFields ethernet =
      port + InterfaceFields{{"lag", &InterfaceState::lag, lagName},
                             {"lacp", &InterfaceState::lacp, lacp()}};
  // Tested before isPort, which holds for Ethernet names too and would give them the list without
  // lag and lacp.
  if (Pexon::EthIntfId::isEthIntfId(intf)) return ethernet;
  return isPort(intf) ? port : any;
}

// Runs for an entry that is not null; mergeEntry erases the interface otherwise. The checks come
// last so that the order of keys in the patch does not matter. A patch with only a speed passes
// for a port whose ifIndex is already set, and is refused for a new port.
void interface(const Value& value, InterfaceState& state) {
  const Pexon::IntfId intf = value.key(interfaceName);
  mergeFields(value, state, fieldsOf(intf));
  if (isPort(intf) && state.ifIndex == 0)
    refuse(value.place() + "/ifIndex", "is required of a port");
  // The agent samples a member's frames only on its Port-Channel.
  if (!state.lag.empty() && !state.device.empty()) {
    // The fault is placed at the device even if the patch only set the lag. To move a port that
    // has a device into a Port-Channel, one patch can set the lag and give null for the device.
    refuse(value.place() + "/device",
           "a member of " + state.lag.stringValue() + " has none; the Port-Channel takes it");
  }
}

}  // namespace

// Null clears all interfaces; a null entry erases just that one.
void interfaces(const Value& value, Change& change) {
  mapOf(interfaceName, interface)(value, change.interfaces);
}

}  // namespace Host::Read
