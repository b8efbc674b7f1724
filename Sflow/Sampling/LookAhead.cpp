/*
 * Walks a batch of saved frames once, guesses for each whether it will be bridged or routed, and
 * warms the cache to match. Bridged frames have their entry prefetched on the spot. Routed ones
 * are gathered by IP version in a RoutedFrames, whose prefetch() searches all the addresses
 * together, leaves the routes in `found` and follows them to the BGP attributes. The guesses may
 * be rough because RoutedFrame uses a found route only if simulator and address agree with its
 * own.
 */
#include "Sflow/Sampling/LookAhead.h"

#include "Sflow/Sampling/Families.h"

namespace Sflow {

namespace {

/// The routed frames of one family. They are all taken to be in the VRF of the first.
template <class Header>
class RoutedFrames {
 public:
  explicit RoutedFrames(const SamplerSmInputs& inputs) : inputs_(inputs) {}

  void add(const Header& header, Pexon::IntfId vlanIntf, U16 slot) {
    // The port's own interface comes before the VLAN's, as in RoutedFrame::receive(). While
    // neither has a status, the next frame tries again; once one is found, later frames no longer
    // look.
    if (!l3Status_) l3Status_ = F::l3Status(inputs_, inputs_.intfName);
    if (!l3Status_) l3Status_ = F::l3Status(inputs_, vlanIntf);
    // count_ counts addresses, two to a frame: for the third frame it is 4, so its slot goes to
    // index 2 and its addresses to 4 and 5. The slot has to be stored before count_ moves.
    slots_[count_ / 2] = slot;
    addresses_[count_++] = header.dst;
    addresses_[count_++] = header.src;
  }

  void prefetch(BatchRoutes& found) const {
    const auto* simulator = l3Status_ ? F::routingSim(inputs_, l3Status_->vrf()) : nullptr;
    if (!simulator) return;
    const Matches routes = simulator->routes().longestMatches(addresses_, count_);
    keep(*simulator, routes, found);
    const auto [table, attrStatus] = exportedBgp<F>(inputs_, l3Status_->vrf());
    if (table && attrStatus) prefetchBgp(routes, *table, *attrStatus);
  }

 private:
  using F = Family<Header>;
  using Addr = typename F::Addr;
  using Simulator = typename FoundRoutes<Addr>::Simulator;
  static constexpr size_t capacity = 2 * Pexon::FrameBatch::capacity;
  using Matches = std::array<const typename Simulator::Match*, capacity>;

  void keep(const Simulator& simulator, const Matches& routes, BatchRoutes& found) const {
    for (size_t i = 0; i < count_; i += 2) {
      std::get<FoundRoutes<Addr>>(found[slots_[i / 2]]) = {
          .simulator = &simulator,
          .dst = {addresses_[i], routes[i]},
          .src = {addresses_[i + 1], routes[i + 1]}};
    }
  }

  /// Searching and prefetching have loops of their own: a mispredicted branch between two
  /// prefetches keeps them from overlapping.
  void prefetchBgp(const Matches& routes, const Plenk::Routing::BgpRouteInfoStatus& table,
                   const Routing::Bgp::BgpAttrInfoStatus& attrStatus) const {
    // Each loop reads what an earlier one requested: a route's prefix leads to the BGP entry, that
    // to the attribute id, and the attributes to the AS path and the community list.
    for (size_t i = 0; i < count_; ++i) {
      if (routes[i]) table.prefetch(routes[i]->prefix);
    }

    std::array<Routing::Bgp::BgpAttrInfoId, capacity> ids;
    for (size_t i = 0; i < count_; ++i) {
      ids[i] = routes[i] ? table.entry(routes[i]->prefix).bgpAttrInfoId : 0;
    }
    for (size_t i = 0; i < count_; ++i) attrStatus.bgpAttrInfo().prefetch(ids[i]);

    for (size_t i = 0; i < count_; ++i) {
      const Routing::Bgp::BgpAttrInfoEntry& attributes = attrStatus.bgpAttrInfo(ids[i]);
      attrStatus.asPathAttrInfo().prefetch(attributes.asPathAttrId);
      const bool isDestination = i % 2 == 0;
      if (isDestination) attrStatus.commListInfo().prefetch(attributes.commListId);
    }
  }

  const SamplerSmInputs& inputs_;
  const L3::Intf::FamilyStatus* l3Status_ = nullptr;
  /// Each frame's destination, then its source.
  std::array<Addr, capacity> addresses_;
  size_t count_ = 0;
  std::array<U16, Pexon::FrameBatch::capacity> slots_;
};

/// The layer-2 header of a frame, read with no care for what is rare or broken.
struct Glimpse {
  Glimpse(Pexon::ByteView bytes, U16 nativeVlan) : payload(bytes), vlan(nativeVlan) {
    readHeader();
    // Behind an outer header comes a second Ethernet header, and it is the inner address that
    // decides between bridging and routing.
    if (etherType == outerHeaderEtherType) readHeader();
    // At most one tag is read; an untagged frame keeps the port's native VLAN.
    if (etherType == Pexon::EtherType::vlanTag) {
      vlan = payload.u16() & tagVlanMask;
      etherType = payload.u16();
    }
  }

  void readHeader() {
    dst = payload.raw<Pexon::EthHdr>().dst;
    etherType = payload.u16();
  }

  Pexon::WireReader payload;
  Pexon::EthAddr dst;
  U16 vlan;
  U16 etherType = 0;
};

bool hasHwOutput(Pexon::ByteView bytes) {
  // The minimum keeps last() in range for a frame shorter than the trailer.
  Pexon::WireReader end(bytes.last(std::min(bytes.size(), sizeof(Trailer))));
  return (end.raw<Trailer>().flags & Trailer::hasOutput) != 0;
}

}  // namespace

void lookAhead(const SamplerSmInputs& inputs, const Pexon::Pam& batch, BatchRoutes& found) {
  // Asking as if no frame had a hardware output gives the widest answer: a no here holds for every
  // frame of the batch.
  if (!needsOutputDetermination(inputs, false)) return;
  const auto& config = inputs.bridgingSim->bridgingConfig();
  const auto* port = config ? config->switchIntfConfig().find(inputs.intfName) : nullptr;
  if (!port || !inputs.vrMacStatus) return;

  // If this is false, the loop can pass over the frames whose output the hardware has named.
  const bool despiteHwOutput = needsOutputDetermination(inputs, true);
  RoutedFrames<Ipv4Header> ipv4(inputs);
  RoutedFrames<Ipv6Header> ipv6(inputs);
  for (U16 slot = 0; batch.savedPacketRx(slot); ++slot) {
    const Pexon::ByteView bytes = batch.savedPacket(slot)->bytes();
    if (!despiteHwOutput && hasHwOutput(bytes)) continue;

    Glimpse frame(bytes, port->nativeVlan);
    const Pexon::IntfId vlanIntf = Pexon::VlanIntfId::intfId(frame.vlan);
    if (frame.dst != config->routerMac() &&
        !isVirtualMac(*inputs.vrMacStatus, frame.dst, vlanIntf)) {
      inputs.bridgingSim->prefetch(frame.vlan, frame.dst);
    } else if (frame.etherType == Pexon::EtherType::ipv4) {
      ipv4.add(frame.payload.raw<Ipv4Header>(), vlanIntf, slot);
    } else if (frame.etherType == Pexon::EtherType::ipv6) {
      ipv6.add(frame.payload.raw<Ipv6Header>(), vlanIntf, slot);
    }
  }
  ipv4.prefetch(found);
  ipv6.prefetch(found);
}

}  // namespace Sflow
