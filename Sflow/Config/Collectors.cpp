// Resolves a VRF's collectors. The entries of its status are the only memory of earlier results.

#include <netinet/in.h>

#include "Sflow/Config/SflowVrfConfigSm.h"
#include "Sflow/Trace.h"
#include "Vek/System.h"

namespace Sflow {
namespace {

// Declared ahead because Ipv4 names it as its Other before it is defined; an alias needs no more
// than the name.
struct Ipv6;

// What updateCollector needs to know of an address family: its types, its check and its trace
// texts. Reading and writing the status's map come from the base.
struct Ipv4 : Collectors<Pexon::IpAddr> {
  using Collector = Pexon::IpAndPort;
  using Other = Ipv6;
  static constexpr auto updating = "Updating Ip Addr for ";
  static constexpr auto deleting = "Deleting Ip Addr for ";
  static constexpr auto verify = verifyCollectorIpAddr;
};

struct Ipv6 : Collectors<Pexon::Ip6Addr> {
  using Collector = Pexon::Ip6AndPort;
  using Other = Ipv4;
  static constexpr auto updating = "Updating Ipv6 Addr for ";
  static constexpr auto deleting = "Deleting Ipv6 Addr for ";
  static constexpr auto verify = verifyIp6Addr;
};

// Anything but AF_INET is read as an IPv6 address, so the result must be of one of these two
// families.
Pexon::IpGenAddr addressOf(const addrinfo& result) {
  if (result.ai_family == AF_INET) {
    return Pexon::IpAddr::copyFromBuffer(&reinterpret_cast<sockaddr_in*>(result.ai_addr)->sin_addr);
  }
  return Pexon::Ip6Addr::copyFromBuffer(
      &reinterpret_cast<sockaddr_in6*>(result.ai_addr)->sin6_addr);
}

/// The resolver's first address for a host name or an address literal.
std::optional<Pexon::IpGenAddr> resolve(const Vek::String8& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type. Only the
  // address of the result is used.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  if (Vek::system().getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0) return std::nullopt;
  // Success means at least one result. The address is copied out first, because freeaddrinfo
  // releases the memory that ai_addr points into.
  const Pexon::IpGenAddr address = addressOf(*results);
  Vek::system().freeaddrinfo(results);
  return address;
}

// A key counts as configured when its entry differs from a default-made HostAndPort, so an entry
// equal to the default counts as absent.
bool isConfigured(const SflowVrfConfig& config, const Vek::String8& key) {
  return config.collectorHostAndPort(key) != Pexon::HostAndPort();
}

/// Returns whether there was anything to remove.
template <class Family>
bool removeUnconfigured(const SflowVrfConfig& config, SflowVrfStatus& status) {
  bool removed = false;
  for (const Vek::String8& key : Family::of(status).keys()) {
    if (isConfigured(config, key)) continue;
    (status.*Family::del)(key);
    removed = true;
  }
  return removed;
}

}  // namespace

void SflowVrfConfigSm::handleDnsTicker() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowVrfConfigSm::handleDnsTicker()");
  handleCollectorHostAndPort();
}

void SflowVrfConfigSm::handleCollectorHostAndPort() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowVrfConfigSm::handleCollectorHostAndPort()");
  for (const Vek::String8& key : sflowVrfConfig()->collectorHostAndPort().keys()) {
    handleCollectorHostAndPort(key);
  }
  // Two separate statements, so that both families are cleaned. Joined by || in one expression, a
  // removal in IPv4 would skip IPv6.
  const bool removedIpv4 = removeUnconfigured<Ipv4>(*sflowVrfConfig(), *sflowVrfStatus());
  const bool removedIpv6 = removeUnconfigured<Ipv6>(*sflowVrfConfig(), *sflowVrfStatus());
  if (removedIpv4 || removedIpv6) handleIpAddr();
}

void SflowVrfConfigSm::handleCollectorHostAndPort(const Vek::String8& key) {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SflowVrfConfigSm::handleCollectorHostAndPort(Vek::String)" << "hostname:"
                                                                                    << key);
  // The settings also report a key that has been removed. The key does not tell which family it
  // had resolved to, so both entries go.
  if (!isConfigured(*sflowVrfConfig(), key)) {
    sflowVrfStatus()->collectorIpAndPortDel(key);
    sflowVrfStatus()->collectorIp6AndPortDel(key);
    handleIpAddr();
    return;
  }
  const U16 port = sflowVrfConfig()->collectorHostAndPort(key).port;
  const auto address = resolve(key);
  if (!address) {
    // The last address stays, so that a resolver's outage does not stop the export.
    VEK_TRACE(Trace::sm, 6, "Hostname: " << key << " was not resolved");
  } else if (address->isIpv4()) {
    updateCollector<Ipv4>(key, {address->v4Addr(), port});
  } else {
    updateCollector<Ipv6>(key, {address->v6Addr(), port});
  }
}

template <class Family>
void SflowVrfConfigSm::updateCollector(const Vek::String8& key, const Family::Collector& resolved) {
  SflowVrfStatus& status = *sflowVrfStatus();
  if (Family::of(status)[key] == resolved) return;
  if (Family::verify(resolved.address)) {
    VEK_TRACE(Trace::sm, 6, Family::updating << key << " with " << resolved.address);
    (status.*Family::is)(key, resolved);
  } else {
    VEK_TRACE(Trace::sm, 6, Family::deleting << key << " with " << resolved.address);
    (status.*Family::del)(key);
  }
  // An address that the name used to have in the other family is no longer the collector.
  (status.*Family::Other::del)(key);
  // Comes after both maps are written, because the decision to send counts their entries.
  handleIpAddr();
}

}  // namespace Sflow
