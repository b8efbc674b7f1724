/*
 * Checks the BGP gateway record of a sample and how a path is chosen among equal-cost routes. A
 * lookup starts at the route table, goes through the BGP table entry of the same prefix to an
 * attribute ID, and from there to the AS path, communities, local preference and next hop.
 * BgpSwitch fills this chain for IPv4 and IPv6 and tests then alter one link of it. The export
 * status, the BGP table and the attributes must all be present, or the sample goes out without
 * that record.
 */
#include <numeric>

#include <gmock/gmock.h>

#include "tests/Sflow/Sampling/Switch.h"
#include "tests/Support/TraceCapture.h"

namespace Sflow {
namespace {

using namespace Routing::Bgp;
using Pexon::IpGenAddr;
using Pexon::IpGenPrefix;
using Routing::RouteType;
using testing::ElementsAre;
using Testing::GatewayRecord;

constexpr auto set = AsPathSegInfoType::asSet;
constexpr auto sequence = AsPathSegInfoType::asSequence;
constexpr U32 noVlan = 0xffffffff;

/// In each family BGP has a route back to the source and one to the destination.
struct BgpSwitch : Switch {
  static constexpr U32 srcId = 1;
  static constexpr U32 dstId = 1000;

  BgpSwitch() {
    // One status serves both directories, so a single change of state ends the export of both
    // families.
    exportStatus->stateIs(BgpExportState::exported);
    bgpExportDir->entityRefIs("default", exportStatus);
    bgpExport6Dir->entityRefIs("default", exportStatus);
    bgpAttributesDir->entityRefIs("default", attributes);
    inputs.allBgpRouteInfoStatus->bgpRouteInfoStatusIs("default", table);
    inputs.allBgpRouteInfoStatus->bgpRoute6InfoStatusIs("default", table6);

    attributes->ourAsIs(65000);
    attributes->bgpAttrInfoIs(srcId, {srcId, srcId, 0, 0, IpGenAddr("192.0.2.1")});
    attributes->asPathAttrInfoIs(srcId, {{sequence}, {3}, {110, 120, 130}});
    // The second and third numbers refer to the AS path and the community list, and the fourth is
    // the local preference; all three can differ from the ID of the attributes themselves.
    attributes->bgpAttrInfoIs(dstId, {dstId, dstId, dstId, 200, IpGenAddr("192.0.2.2")});
    // The lengths cut the flat list into segments: 3 and 2 turn 1 to 5 into the sequence 1, 2, 3
    // and the set 4, 5.
    attributes->asPathAttrInfoIs(dstId, {{sequence, set}, {3, 2}, {1, 2, 3, 4, 5}});
    attributes->commListInfoIs(dstId, {{7, 8, 9}});

    routeIs("198.51.100.0/24", RouteType::bgp, {{"10.0.10.2", "Vlan10"}});
    routeIs("203.0.113.0/25", RouteType::ebgp, {{"10.0.4.4", "Ethernet4"}});
    routeIs("2001:dba::/32", RouteType::bgp, {{"2001:db8:10::2", "Vlan10"}});
    routeIs("2001:dbb::/48", RouteType::ibgp6, {{"2001:db8:4::4", "Ethernet4"}});
    table->entryIs({IpGenPrefix("198.51.100.0/24"), srcId});
    table->entryIs({dstPrefix, dstId, 100});
    table6->entryIs({IpGenPrefix("2001:dba::/32"), srcId});
    table6->entryIs({IpGenPrefix("2001:dbb::/48"), dstId});
  }

  std::optional<GatewayRecord> gateway() { return sampleOf(1, frame.sampled()).gateway; }

  Made<BgpExportVrfStatus> exportStatus;
  Made<BgpAttrInfoStatus> attributes;
  Made<Plenk::Routing::BgpRouteInfoStatus> table;
  Made<Plenk::Routing::BgpRouteInfoStatus> table6;
  const IpGenPrefix dstPrefix{"203.0.113.0/25"};
  const Testing::Frame frame = Testing::Frame{.dst = routerMac}.ip("198.51.100.1", "203.0.113.1");
  // From the source's path 110, 120, 130 the last number becomes the source AS and the first the
  // source peer AS. In the segments, 2 marks a sequence and 1 a set.
  GatewayRecord expected{IpGenAddr("192.0.2.2"),        65000,     130, 110,
                         {{2, {1, 2, 3}}, {1, {4, 5}}}, {7, 8, 9}, 200};
};

struct GatewayTest : testing::Test, BgpSwitch {
  // Every trace is formatted, so that the sanitizers see those too.
  Testing::TraceCapture traces{"SflowSm/*"};
};

TEST_F(GatewayTest, ABgpRouteGivesAllFourRecords) {
  // The IPv6 prefixes use the same attribute IDs, so both families must give the same gateway
  // record.
  for (const auto& routed : {frame, frame.ip("2001:dba::1", "2001:dbb::1")}) {
    const auto sample = sampleOf(1, routed.sampled());
    EXPECT_THAT(sample.tags, ElementsAre(1001, 1, 1003, 1002));
    EXPECT_EQ(sample.gateway, expected);
  }
}

TEST_F(GatewayTest, ItNeedsNoExtensionButAnIpv6TableAloneGivesWayToTheHardware) {
  status->outputInterfaceIs(false);
  status->switchExtensionIs(false);
  status->routerExtensionIs(false);
  const Testing::Frame frame6 = frame.ip("2001:dba::1", "2001:dbb::1");
  EXPECT_THAT(sampleOf(1, frame6.sampled(4)).tags, ElementsAre(1, 1003));

  inputs.allBgpRouteInfoStatus->bgpRouteInfoStatusDel("default");
  // Without an IPv4 table the record still appears while the hardware names no output; once it
  // names one, as in the next sample, the record is left out.
  EXPECT_THAT(sampleOf(1, frame6.sampled()).tags, ElementsAre(1, 1003));
  EXPECT_THAT(sampleOf(1, frame6.sampled(4)).tags, ElementsAre(1));
}

TEST(GatewaySourcesTest, WithoutAnyOneOfThemThereIsNoRecord) {
  // Each removal breaks one link and gets a switch of its own, so no damage carries over. The
  // second puts an entity of another type where the status belongs, and the seventh marks the ID
  // as that of a set of paths, though no such set exists. The other three records must survive in
  // every case.
  void (*const removals[])(BgpSwitch&) = {
      [](BgpSwitch& s) { s.exportStatus->stateIs(BgpExportState::notExported); },
      [](BgpSwitch& s) { s.bgpExportDir->entityRefIs("default", s.attributes); },
      [](BgpSwitch& s) { s.bgpAttributesDir->entryDel("default"); },
      [](BgpSwitch& s) { s.inputs.allBgpRouteInfoStatus->bgpRouteInfoStatusDel("default"); },
      [](BgpSwitch& s) { s.routes->routeIs(s.dstPrefix.v4Prefix(), {1, RouteType::connected}); },
      [](BgpSwitch& s) { s.table->entryDel(s.dstPrefix); },
      [](BgpSwitch& s) { s.table->entryIs({s.dstPrefix, BgpSwitch::dstId, 0, true}); },
      [](BgpSwitch& s) { s.attributes->bgpAttrInfoDel(BgpSwitch::dstId); },
  };
  for (const auto& remove : removals) {
    BgpSwitch fresh;
    remove(fresh);
    EXPECT_THAT(fresh.sampleOf(1, fresh.frame.sampled()).tags, ElementsAre(1001, 1, 1002))
        << &remove - removals;
  }
}

TEST_F(GatewayTest, MissingDetailsAreLeftEmpty) {
  table->entryDel(IpGenPrefix("198.51.100.0/24"));
  // No AS path is stored under 77 and no community list under 0, so both stay empty, and with a
  // local preference of 0 the record says 100.
  attributes->bgpAttrInfoIs(dstId, {dstId, 77, 0, 0, IpGenAddr("2001:db8::2")});
  EXPECT_EQ(gateway(), (GatewayRecord{IpGenAddr("2001:db8::2"), 65000, 0, 0, {}, {}, 100}));
}

TEST_F(GatewayTest, AsPathsOfEveryShape) {
  std::vector<U32> many(40);
  std::iota(many.begin(), many.end(), 1);
  // A path that starts with a set gives no source peer AS, and one that ends in a set gives a
  // source AS only if that set has one member. Lengths 3 and 1 over two numbers leave a single
  // segment of two. With one length for two types the second segment is dropped, yet the source AS
  // is still 2, the last number in the data.
  const struct {
    const char* what;
    AsPathAttrInfoEntry path;
    U32 srcPeerAs, srcAs;
    std::vector<Testing::PathSegment> segments;
  } cases[] = {
      {"a set", {{set}, {2}, {1, 2}}, 0, 0, {{1, {1, 2}}}},
      {"ends in a set of one", {{sequence, set}, {2, 1}, {1, 2, 3}}, 1, 3, {{2, {1, 2}}, {1, {3}}}},
      {"other types",
       {{AsPathSegInfoType::unspecified, AsPathSegInfoType::confedSequence}, {2, 2}, {1, 2, 3, 4}},
       0,
       4,
       {{1, {1, 2}}, {2, {3, 4}}}},
      {"long", {{sequence}, {40}, many}, 1, 40, {{2, many}}},
      {"empty", {}, 0, 0, {}},
      {"no data", {{sequence}, {2}, {}}, 0, 0, {}},
      {"too little data", {{sequence, sequence}, {3, 1}, {1, 2}}, 1, 2, {{2, {1, 2}}}},
      {"too few lengths", {{sequence, set}, {1}, {1, 2}}, 1, 2, {{2, {1}}}},
  };
  for (const auto& [what, path, srcPeerAs, srcAs, segments] : cases) {
    // Source and destination share the path, so a single sample tests both the two source fields
    // and the destination's segments.
    attributes->asPathAttrInfoIs(srcId, path);
    attributes->asPathAttrInfoIs(dstId, path);
    expected.srcPeerAs = srcPeerAs;
    expected.srcAs = srcAs;
    expected.dstAsPath = segments;
    EXPECT_EQ(gateway(), expected) << what;
  }
}

TEST_F(GatewayTest, OfEqualCostPathsTheHardwareOutputChoosesOne) {
  routeIs("203.0.113.0/25", RouteType::bgp, {{"10.0.4.4", "Ethernet4"}, {"10.0.20.3", "Vlan20"}});
  // The last value marks 5 as the ID of a set, whose members are then found by BGP next hop.
  table->entryIs({dstPrefix, 5, 0, true});
  const Made<BgpAttrInfoSet> paths;
  attributes->bgpAttrInfoSetIs(5, paths);
  const auto addPath = [&](const char* hop, const char* bgpNexthop, U32 id) {
    const Made<ResolvedNexthop> resolved;
    resolved->bgpNexthopIs(IpGenAddr("192.0.2.0"), true);
    resolved->bgpNexthopIs(IpGenAddr(bgpNexthop), true);
    attributes->resolvedNexthopIs(IpGenAddr(hop), resolved);
    // The local preference equals the ID, so a result of 30 or 40 tells which path was used.
    attributes->bgpAttrInfoIs(id, {id, dstId, 0, id, IpGenAddr(bgpNexthop)});
    paths->bgpAttrInfoIdIs(IpGenAddr(bgpNexthop), id);
  };
  paths->bgpAttrInfoIdIs(IpGenAddr("192.0.2.0"), 0);
  addPath("10.0.4.4", "192.0.2.4", 40);
  addPath("10.0.20.3", "192.0.2.3", 30);

  const struct {
    std::optional<U32> hardware;
    U32 output;
    const char *hop, *bgpNexthop;
    U32 localpref;
  } cases[] = {
      {4, 4, "10.0.4.4", "192.0.2.4", 40},
      {100, 100, "10.0.20.3", "192.0.2.3", 30},
      {3, 3, "10.0.4.4", "0.0.0.0", 40},
      {999, 999, "10.0.4.4", "0.0.0.0", 40},
      {std::nullopt, 4, "10.0.4.4", "0.0.0.0", 40},
  };
  for (const auto& [hardware, output, hop, bgpNexthop, localpref] : cases) {
    SCOPED_TRACE(hardware.value_or(0));
    const auto sample = sampleOf(1, frame.sampled(hardware));
    EXPECT_EQ(sample.output, output);
    // The 24 and 25 are the prefix lengths of the routes to the source and the destination.
    EXPECT_EQ(sample.router, (Testing::RouterRecord{IpGenAddr(hop), 24, 25}));
    EXPECT_EQ(sample.gateway.value().nexthop, IpGenAddr(bgpNexthop));
    EXPECT_EQ(sample.gateway.value().localpref, localpref);
  }
}

TEST_F(GatewayTest, TheHardwareOutputChoosesAPathOnlyForTheRouterRecordOrAnIpv4Table) {
  // Vlan20 comes first here, so a result of Ethernet4 cannot be a mere fallback to the first path.
  routeIs("203.0.113.0/25", RouteType::bgp, {{"10.0.20.3", "Vlan20"}, {"10.0.4.4", "Ethernet4"}});
  const struct {
    const char* what;
    bool routerExtension;
    const char* ipv4Table;
    U32 dstVlan;
  } cases[] = {
      {"an IPv4 table", false, "default", noVlan},
      {"an IPv4 table of another VRF", false, "red", noVlan},
      {"an IPv6 table only", false, nullptr, 20},
      {"the router record", true, nullptr, noVlan},
  };
  for (const auto& [what, routerExtension, ipv4Table, dstVlan] : cases) {
    SCOPED_TRACE(what);
    status->routerExtensionIs(routerExtension);
    // The IPv6 table stays throughout, and clearing the IPv4 ones keeps a case from inheriting the
    // table of the one before.
    inputs.allBgpRouteInfoStatus->bgpRouteInfoStatusDelAll();
    if (ipv4Table) inputs.allBgpRouteInfoStatus->bgpRouteInfoStatusIs(ipv4Table, table);
    const auto sample = sampleOf(1, frame.sampled(4));
    EXPECT_EQ(sample.output, 4);
    // The output is 4 in any case, so the VLAN has to show the chosen path: 20 for the first one,
    // and none for the path through the routed port Ethernet4.
    EXPECT_EQ(sample.extendedSwitch.value().dstVlan, dstVlan);
  }
}

}  // namespace
}  // namespace Sflow
