#pragma once

#include "host/Models.h"
#include "host/State/Change.h"
#include "host/Writer/RouteWriter.h"
#include "host/Writer/VrfNamespaces.h"

namespace Host {

/// Writes one VRF: its tables, its entries in the per-VRF directories and its neighbours.
class VrfWriter {
 public:
  /// Puts the VRF's empty tables in place.
  VrfWriter(const Models& models, VrfNamespaces& namespaces, L3::VrfName name, Vrf::VrfId id);

  void write(const VrfChange& change);

  /// Takes a VRF other than the default one, whose state this is, out of the models.
  void withdraw(const VrfState& state);

  RouteWriter& routes() { return routes_; }

 private:
  bool isDefault() const { return name_ == L3::defaultVrf; }
  std::string path(const char* directory) const { return directory + name_.stringValue(); }

  RouteWriter::Tables<Pexon::IpAddr> makeIpv4Tables() const;
  RouteWriter::Tables<Pexon::Ip6Addr> makeIpv6Tables() const;
  void writeLocalStatus(const VrfSettings& settings) const;
  void writeExport(const std::optional<BgpState>& bgp) const;

  const Models& models_;
  VrfNamespaces& namespaces_;
  L3::VrfName name_;
  Vrf::VrfId id_;
  Vek::Ptr<Routing::Bgp::BgpAttrInfoStatus> attributes_;
  RouteWriter routes_;
};

}  // namespace Host
