#pragma once

#include "Model/Bgp.h"
#include "host/State/Route.h"
#include "host/Writer/UseCount.h"

namespace Host {

/// Keeps a VRF's BGP attribute status at what its routes use, each value once, under its id.
class BgpAttrWriter {
 public:
  explicit BgpAttrWriter(Vek::Ptr<Routing::Bgp::BgpAttrInfoStatus> status)
      : status_(std::move(status)) {}

  /// Counts one BGP route. What fails leaves nothing behind.
  void count(Use use, const Interned<Paths>& paths);

  /// What the route-information table says of a BGP route.
  static Plenk::Routing::BgpRouteInfoStatusEntry entry(const Pexon::IpGenPrefix& prefix,
                                                       const Interned<Paths>& paths);

 private:
  struct Resolution {
    Pexon::IpGenAddr via;
    Pexon::IpGenAddr bgpNexthop;

    size_t hash() const { return std::rotl(via.hash(), 32) + bgpNexthop.hash(); }
    bool operator==(const Resolution&) const = default;
  };

  // Each count writes its entry when the entry comes or goes; a write adds the entry or removes it.
  void countSet(Use use, const Interned<Paths>& paths);
  void writeSet(Use use, const Interned<Paths>& paths);
  void countResolution(Use use, const Resolution& resolution);
  void writeResolution(Use use, const Resolution& resolution);
  void countAttributes(Use use, const Interned<BgpAttributes>& attributes);
  void writeAttributes(Use use, const Interned<BgpAttributes>& attributes);
  void countAsPath(Use use, const Interned<AsPath>& path);
  void writeAsPath(Use use, const Interned<AsPath>& path);
  void countCommunities(Use use, const Interned<Communities>& communities);
  void writeCommunities(Use use, const Interned<Communities>& communities);

  Vek::Ptr<Routing::Bgp::BgpAttrInfoStatus> status_;
  UseCount<> sets_;
  UseCount<> attributes_;
  UseCount<> asPaths_;
  UseCount<> communities_;
  UseCount<Resolution> resolutions_;
};

}  // namespace Host
