#pragma once

#include "host/Models.h"
#include "host/State/Change.h"
#include "host/Writer/RouteWriter.h"
#include "host/Writer/VrfNamespaces.h"

namespace Host {

/// Writes one VRF: its tables, its entries in the per-VRF directories and its neighbours.
class VrfWriter {
 public:
  /// Makes the VRF's empty tables, which attach() puts in place.
  VrfWriter(const Models& models, VrfNamespaces& namespaces, L3::VrfName name, Vrf::VrfId id);

  void attach() const;

  /// Writes a change, and notes how far it came, so that takeBack() undoes just that much.
  void write(const VrfChange& change);
  /// Undoes what the last write() wrote of the same change.
  void takeBack(const VrfChange& change);

  /// Takes a VRF other than the default one, whose state this is, out of the models.
  void withdraw(const VrfState& state);
  /// Puts it back, with all that it had. Its routes stayed in its tables.
  void restore(const VrfState& state);

  RouteWriter& routes() { return routes_; }

 private:
  bool isDefault() const { return name_ == L3::defaultVrf; }
  std::string path(const char* directory) const { return directory + name_.stringValue(); }

  RouteWriter::Tables<Pexon::IpAddr> makeIpv4Tables() const;
  RouteWriter::Tables<Pexon::Ip6Addr> makeIpv6Tables() const;
  void writeNeighbors(const Edit<Neighbors>& edit, bool back) const;
  void writeLocalStatus(const VrfSettings& settings) const;
  void writeExport(const std::optional<BgpState>& bgp) const;

  const Models& models_;
  VrfNamespaces& namespaces_;
  L3::VrfName name_;
  Vrf::VrfId id_;
  Vek::Ptr<Routing::Bgp::BgpAttrInfoStatus> attributes_;
  RouteWriter routes_;
  /// How many of the routes of the last write() were written.
  size_t routesWritten_ = 0;
};

}  // namespace Host
