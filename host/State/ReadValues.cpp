/*
 * Reads single values of a patch, such as names, addresses and ids, into their types, and refuses
 * what does not parse or is out of range. Several of these readers serve for the keys of a map as
 * well as for values, so a rule added here applies to both.
 */
#include "host/State/Read.h"

namespace Host::Read {

bool boolean(const Value& value) { return value.boolean(); }

U16 vlanId(const Value& value) {
  return integer<U16>("a VLAN id", 1, Pexon::VlanIdOrNone::max)(value);
}

Pexon::AutonomousSystem asNumber(const Value& value) {
  return integer<Pexon::AutonomousSystem>("an AS number")(value);
}

Pexon::EthAddr macAddress(const Value& value) {
  return value.parsed("a MAC address", Pexon::EthAddr::parse);
}

Pexon::IpGenAddr ipAddress(const Value& value) {
  return value.parsed("an IPv4 or IPv6 address", Pexon::IpGenAddr::parse);
}

Pexon::IntfId interfaceName(const Value& value) {
  constexpr std::string_view what =
      "an interface name (EthernetN, Port-ChannelN, VlanN, LoopbackN or ManagementN)";
  const Pexon::IntfId intf = value.parsed(what, Pexon::IntfId::parse);
  // An empty id and the CPU's are refused even where the parser takes them.
  if (intf.empty() || intf == Pexon::IntfId::cpu()) value.isNot(what);
  if (Pexon::VlanIntfId::isVlanIntfId(intf) &&
      (intf.number() == 0 || intf.number() > Pexon::VlanIdOrNone::max)) {
    value.isNot("a VLAN interface (Vlan1 to Vlan4094)");
  }
  return intf;
}

L3::VrfName vrfName(const Value& value) { return name(value, "a VRF name", L3::VrfName::maxBytes); }

Pexon::NamespaceName namespaceName(const Value& value) {
  const std::string& text = name(value, "a namespace name", Pexon::NamespaceName::maxBytes);
  if (!Pexon::isValidNamespaceName(text)) value.isNot("the name of a file in /run/netns");
  return text;
}

// The limit counts bytes, not characters. The result is a reference, so a caller that keeps the
// name copies it.
const std::string& name(const Value& value, std::string_view what, size_t maxBytes) {
  const std::string& text = value.text(what);
  // As unsigned, bytes from 0x80 up do not compare as negative, so UTF-8 text is not mistaken for
  // control characters.
  const auto isControl = [](unsigned char c) { return c < ' ' || c == '\x7f'; };
  if (text.empty() || text.size() > maxBytes || std::ranges::any_of(text, isControl)) {
    value.isNot(std::string(what) + " (1 to " + std::to_string(maxBytes) + " printable bytes)");
  }
  return text;
}

}  // namespace Host::Read
