/*
 * Writes the JSON state of a synthetic switch and draws random frames that agree with it. A host's
 * VLAN, MAC address and port follow from its number by arithmetic, so that a frame matches the
 * tables without a lookup. Routes are the exception: the constructor has writeVrf fill prefixes_,
 * from which randomFrame later takes addresses. All draws share one generator with its default
 * seed, so adding or reordering a draw changes everything drawn after it.
 */
#include "bench/Network.h"

#include <unordered_set>

#include "Pexon/Wire.h"

namespace Bench {
namespace {

constexpr size_t vlans = 100;
/// BGP peer N is host N, in a subnet on that host's VLAN.
constexpr size_t peers = 32;
constexpr size_t autonomousSystems = 75'000;

// Percentages, roughly those of the Internet's table.
/// From /12 to /24.
constexpr std::array ipv4Lengths{0.03, 0.06, 0.12, 0.2,  1.3,  0.8, 1.4,
                                 2.5,  4.5,  5.2,  11.5, 10.4, 62.0};
/// /32, /36, /40, /44 and /48.
constexpr std::array ipv6Lengths{15.0, 5.0, 11.0, 13.0, 56.0};
/// From 1 AS to 12; the long paths are the prepended ones.
constexpr std::array pathLengths{0.5, 9.0, 28.0, 29.0, 15.0, 7.0, 4.0, 2.5, 2.0, 1.0, 1.0, 1.0};
/// From none to 10.
constexpr std::array communityCounts{25.0, 12.0, 14.0, 12.0, 10.0, 8.0, 7.0, 5.0, 3.0, 2.0, 2.0};

/// Writes `count` items, with commas between them.
template <class Write>
void list(std::ostream& out, size_t count, const Write& write) {
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) out << ',';
    write(i);
  }
}

/// Writes the key of a member, which is a text followed by a number.
std::ostream& key(std::ostream& out, std::string_view text, size_t number) {
  return out << '"' << text << number << "\":";
}

U16 vlanOf(size_t host) { return static_cast<U16>(host % vlans + 1); }

Pexon::EthAddr macOf(size_t host) {
  // Multiplying by an odd number modulo 2^32 is one-to-one, so hosts with different 32-bit numbers
  // get different addresses, scattered rather than consecutive.
  constexpr U32 oddScatter = 0x9e3779b1;
  Pexon::EthAddr::Bytes bytes{0x02, 0x10};
  Pexon::WireWriter(std::span(bytes).last<4>()).u32(static_cast<U32>(host) * oddScatter);
  return Pexon::EthAddr(bytes);
}

}  // namespace

Network::Network(const Shape& shape, U16 collectorPort) : shape_(shape) {
  std::ofstream out(stateFile());
  out << std::boolalpha << R"({"sflow":{)";
  writeSflow(out, collectorPort);
  out << R"(},"interfaces":{)";
  writeInterfaces(out);
  out << R"(},"bridging":{"macTable":{)";
  writeMacTable(out);
  out << R"(}},"vrfs":{"default":{)";
  if (shape.routes != 0) writeVrf(out);
  out << "}}}";
}

Pexon::IntfId Network::inputPort(size_t turn) const {
  // With 64 ports, turns 0 and 32 both give Ethernet1, and turn 31 gives Ethernet32. There must be
  // at least two ports, or this divides by zero.
  return Pexon::IntfId("Ethernet" + std::to_string(turn % (shape_.ports / 2) + 1));
}

Testing::Frame Network::randomFrame() {
  const size_t hosts = std::max(shape_.macAddresses, vlans);
  const size_t source = below(hosts);
  Testing::Frame frame{.src = macOf(source), .tags = {vlanOf(source)}, .size = frameSize};
  if (shape_.routes == 0) {
    // The MAC table lists a host only under its own VLAN, so the destination comes from the
    // source's: of 1000 hosts, source 205 may draw 7 and send to host 705, both in VLAN 6.
    frame.dst = macOf(below(hosts / vlans) * vlans + source % vlans);
    return frame.ip("192.0.2.10", "192.0.2.20");
  }
  frame.dst = Pexon::EthAddr("02:00:00:00:00:01");
  // Replaces the source's VLAN with that of a peer, since only VLANs 1 to 32 have an interface
  // with an address.
  frame.tags = {vlanOf(below(peers))};
  frame.srcIp = randomRoutedAddress();
  frame.dstIp = randomRoutedAddress();
  return frame;
}

template <size_t N>
size_t Network::weighted(const std::array<double, N>& weights) {
  // The weights are relative, so a table need not add up to exactly 100.
  return std::discrete_distribution<size_t>(weights.begin(), weights.end())(random_);
}

template <class Addr>
Addr Network::randomAddressIn(const Pexon::BasicPrefix<Addr>& prefix) {
  typename Addr::Bytes bytes;
  for (U8& byte : bytes) byte = static_cast<U8>(random_());
  const Addr covered = Addr(bytes).masked(prefix.length());
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<U8>(bytes[i] ^ covered.bytes()[i] ^ prefix.address().bytes()[i]);
  }
  return Addr(bytes);
}

Pexon::IpGenAddr Network::randomRoutedAddress() {
  // Each route is equally likely, whatever its length. The list must not be empty, which holds
  // once writeVrf has run for a shape with routes.
  const Pexon::IpGenPrefix& prefix = prefixes_[below(prefixes_.size())];
  if (shape_.ipv6) return randomAddressIn(prefix.v6Prefix());
  return randomAddressIn(prefix.v4Prefix());
}

/// Anywhere from 11.0.0.0 to the end of the unicast addresses.
Pexon::Prefix Network::randomIpv4Prefix() {
  const Pexon::Prefix block(Pexon::IpAddr({static_cast<U8>(11 + below(213))}), 8);
  return {randomAddressIn(block), static_cast<U8>(12 + weighted(ipv4Lengths))};
}

/// A /32 in a registry's block, or a part of one that holds a route already: as in the Internet,
/// the routes lie in clusters, and some are large.
Pexon::Ip6Prefix Network::randomIpv6Prefix() {
  static const std::array registries{Pexon::Ip6Prefix("2001::/16"), Pexon::Ip6Prefix("2400::/12"),
                                     Pexon::Ip6Prefix("2600::/12"), Pexon::Ip6Prefix("2800::/12"),
                                     Pexon::Ip6Prefix("2a00::/12"), Pexon::Ip6Prefix("2c00::/12")};
  constexpr U8 allocation = 32;
  const auto length = static_cast<U8>(allocation + 4 * weighted(ipv6Lengths));
  // Drawing from the routes, not from the blocks, makes large clusters grow faster: a /32 that
  // holds 9 of the 10 routes so far is picked nine times in ten. The first route has none to join,
  // so it starts in a registry's block.
  const Pexon::Ip6Prefix block =
      length == allocation || prefixes_.empty()
          ? registries[below(registries.size())]
          : Pexon::Ip6Prefix(prefixes_[below(prefixes_.size())].address().v6Addr(), allocation);
  return {randomAddressIn(block), length};
}

std::string Network::randomPath() {
  const size_t peer = below(peers);
  std::ostringstream out;
  out << R"([{"address":")" << peerSubnet(peer) << R"(2","interface":"Vlan)" << vlanOf(peer)
      << R"(","bgp":{"localPref":100,"asPath":[)";
  list(out, 1 + weighted(pathLengths), [&](size_t) { out << 1 + below(autonomousSystems); });
  out << R"(],"communities":[)";
  list(out, weighted(communityCounts),
       [&](size_t) { out << '"' << 65000 + peer << ':' << below(1000) << '"'; });
  out << "]}}]";
  return out.str();
}

/// The text of the subnet's addresses but for their last digit: 1 is the switch and 2 the peer.
std::string Network::peerSubnet(size_t peer) const {
  const std::string number = std::to_string(peer);
  return shape_.ipv6 ? "fd00:" + number + "::" : "10.0." + number + '.';
}

void Network::writeSflow(std::ostream& out, U16 collectorPort) const {
  const bool routed = shape_.routes != 0;
  const bool forwarded = routed || shape_.macAddresses != 0;
  out << R"("enabled":true,"sampleRate":1,"pollingInterval":)" << shape_.pollingInterval
      << R"(,"outputInterface":)" << forwarded << R"(,"switchExtension":)" << forwarded
      << R"(,"routerExtension":)" << routed
      << R"(,"vrfs":{"default":{"switchIpAddr":"127.0.0.1","collectors":{"127.0.0.1":)"
      << collectorPort << "}}}";
}

void Network::writeInterfaces(std::ostream& out) const {
  list(out, shape_.ports, [&](size_t port) {
    key(out, "Ethernet", port + 1)
        << R"({"mode":"trunk","ifIndex":)" << port + 1 << R"(,"vlans":[)";
    list(out, vlans, [&](size_t host) { out << vlanOf(host); });
    out << "]}";
  });
  for (size_t peer = 0; shape_.routes != 0 && peer < peers; ++peer) {
    key(out << ',', "Vlan", vlanOf(peer))
        << (shape_.ipv6 ? R"({"ipv6":[")" + peerSubnet(peer) + R"(1/64"]})"
                        : R"({"ipv4":")" + peerSubnet(peer) + R"(1/24"})");
  }
}

void Network::writeMacTable(std::ostream& out) const {
  // With routes, the table holds at least hosts 0 to 99, and so the peers, whose MAC addresses
  // writeVrf gives to the neighbors.
  const size_t hosts = std::max(shape_.macAddresses, shape_.routes != 0 ? vlans : 0);
  list(out, std::min(hosts, vlans), [&](size_t firstHost) {
    key(out, "", vlanOf(firstHost)) << '{';
    list(out, hosts / vlans, [&](size_t i) {
      const size_t host = firstHost + i * vlans;
      // With 64 ports the remainder is at most 31, which keeps hosts on Ethernet33 to Ethernet64:
      // host 5 is on Ethernet59.
      out << '"' << macOf(host) << R"(":"Ethernet)" << shape_.ports - host % (shape_.ports / 2)
          << '"';
    });
    out << '}';
  });
}

void Network::writeVrf(std::ostream& out) {
  std::unordered_set<std::string> distinct;
  while (distinct.size() < shape_.distinctPaths) distinct.insert(randomPath());
  const std::vector paths(distinct.begin(), distinct.end());

  // A prefix is a key of the JSON object, so a duplicate is dropped and another drawn. A new one
  // joins the list at once, because randomIpv6Prefix draws from the routes made so far.
  for (std::unordered_set<Pexon::IpGenPrefix> seen; seen.size() < shape_.routes;) {
    const auto prefix = shape_.ipv6 ? Pexon::IpGenPrefix(randomIpv6Prefix()) : randomIpv4Prefix();
    if (seen.insert(prefix).second) prefixes_.push_back(prefix);
  }

  out << R"("bgp":{"as":64512},"neighbors":{)";
  list(out, peers,
       [&](size_t peer) { key(out, peerSubnet(peer), 2) << '"' << macOf(peer) << '"'; });
  out << R"(},"routes":{)";
  // Paths are dealt out in turn: with 500 of them, routes 0 and 500 share one. A shape with routes
  // therefore needs at least one distinct path.
  list(out, prefixes_.size(),
       [&](size_t i) { out << '"' << prefixes_[i] << "\":" << paths[i % paths.size()]; });
  out << '}';
}

}  // namespace Bench
