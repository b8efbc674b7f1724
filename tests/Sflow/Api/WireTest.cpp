/*
 * Checks the bytes on the wire: one datagram holding a flow sample and a counter sample is sent to
 * both collectors and decoded twice, by tshark and by the tests' own decoder. The Wire constructor
 * does all the sending, so each test only reads. As the fields have different values, a swapped
 * pair shows up as a mismatch. The values set in writeFlowSample() and fillCounters() return in
 * the table of tshark fields and in the expected structures, so a change to one needs a change in
 * all.
 */
#include "tests/Sflow/Api/Fixture.h"
#include "tests/Support/Tshark.h"

namespace Sflow::Api {
namespace {

// Added to some counters to show how wide each field is on the wire. An octet count keeps it, so
// 4294967296 + 101 is read as 4294967397, while a packet count of 4294967296 + 102 is cut to 32
// bits and read as 102.
constexpr U64 beyond32Bits = U64{1} << 32;

/// Sends one datagram with every kind of record, in which no two fields have the same value.
struct Wire : ExportTest {
  // The order matters. The counters are filled in before the tick that polls them, the clock moves
  // 1.5 seconds so that the uptime reads 1500 milliseconds, and the single tick sends the flow
  // sample and the counter sample in one datagram.
  Wire() {
    start();
    writeFlowSample();
    fillCounters();
    const auto poller = addPoller(portSource());
    system.advance(1.5);
    agent->doTick();
  }

  // Each record is put in front of those before it, so they go out in the reverse of the order
  // here: switch, header, gateway, router, which are formats 1001, 1, 1003 and 1002. The elements
  // and arrays are locals, so the sample has to be written before this returns.
  void writeFlowSample() {
    const U32 sequence[] = {65001, 4200000000};
    const U32 set[] = {65003};
    // The first number is the kind of segment, 2 for a sequence and 1 for a set. Two segments of
    // different lengths show that each is written with its own kind and length.
    const Sfl::AsPathSegment path[] = {{2, sequence}, {1, set}};
    const U32 communities[] = {801, 802};
    _SFLFlow_sample sample{.input = 11, .output = 12};
    _SFLFlow_sample_element elements[4];
    sample.prepend(elements[0], Sfl::ExtendedRouter{nexthop4, 23, 24});
    sample.prepend(elements[1],
                   Sfl::ExtendedGateway{nexthop6, 64501, 64502, 64503, path, communities, 150});
    sample.prepend(elements[2], Sfl::SampledHeader{1, 1518, 4, frame});
    sample.prepend(elements[3], Sfl::ExtendedSwitch{10, 2, 20, 3});
    addSampler(512)->doWriteSample(&sample);
  }

  void fillCounters() {
    portStatus->speedIs(100e9);
    portStatus->operStatusIs(Interface::OperStatus::up);
    // The first and seventh values are octet counts and go out with 64 bits. The second is a
    // packet count with the same excess, and goes out as 102.
    counter->statisticsIs({beyond32Bits + 101, beyond32Bits + 102, 103, 104, 105, 106,
                           beyond32Bits + 107, 108, 109, 110, 111, 112});
    counter->ethStatisticsIs({201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213});
    // The LAG's ifIndex becomes the attached aggregator's id in the port's LACP record. That takes
    // both the LAG's status and the membership entry on the next line.
    addLag(1005);
    membership->intfIdTableIs(port, lag);
    // The two states share one 32-bit word on the wire, the actor's in the upper half and the
    // partner's in the lower: 0x3d and 0x3f give 0x003d003f.
    lacpStatus->portStatusIs(port, {actor, partner, 0x3d, 0x3f});
    lacpCounters->portCountersIs(port, {301, 302, 303, 304, 305, 306, 307, 308});
  }

  // Fifteen bytes, deliberately not a multiple of four: XDR pads the header with one zero byte, so
  // tshark shows sixteen bytes beside a stated length of 15.
  Testing::Bytes frame{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x88, 0xb5, 0xaa};
  Pexon::IpGenAddr nexthop4{"192.0.2.9"};
  Pexon::IpGenAddr nexthop6{"2001:db8::9"};
  Pexon::EthAddr actor{"02:00:00:00:00:0a"};
  Pexon::EthAddr partner{"02:00:00:00:00:0b"};
};

// The text that tshark gives for each field, with the values of a repeated field joined by commas
// in the order of the datagram. The agent address is left out because it differs between the two
// families; the test checks it separately.
const Testing::TsharkFields fieldsOfBothFamilies = {
    {"_ws.malformed", ""},
    {"sflow_245.version", "5"},
    {"sflow_245.sub_agent_id", "0"},
    {"sflow_245.sequence_number", "1"},
    {"sflow_245.sysuptime", "1500"},
    {"sflow_245.sampletype", "1,2"},
    {"sflow.flow_sample.sequence_number", "1"},
    {"sflow.flow_sample.index", "7"},
    {"sflow.flow_sample.sampling_rate", "512"},
    {"sflow.flow_sample.sample_pool", "512"},
    {"sflow.flow_sample.dropped_packets", "0"},
    {"sflow.flow_sample.input_interface", "11"},
    {"sflow.flow_sample.output_interface_value", "12"},
    {"sflow_245.flow_record_format", "1001,1,1003,1002"},
    {"sflow_245.vlan.in", "10"},
    {"sflow_245.pri.in", "2"},
    {"sflow_245.vlan.out", "20"},
    {"sflow_245.pri.out", "3"},
    {"sflow_245.header_protocol", "1"},
    {"sflow_245.header.frame_length", "1518"},
    {"sflow_245.header.payload_stripped", "4"},
    {"sflow_245.header.sampled_header_length", "15"},
    {"sflow_245.header", "02000000000102000000000288b5aa00"},
    {"sflow_245.nexthop.v6", "2001:db8::9"},
    {"sflow_245.as", "64501"},
    {"sflow_245.srcAS", "64502"},
    {"sflow_245.peerAS", "64503"},
    {"sflow.as_type", "2,1"},
    // tshark lists the communities under this name too.
    {"sflow_245.dstAS", "65001,4200000000,65003,801,802"},
    {"sflow_245.communityEntries", "2"},
    {"sflow_245.localpref", "150"},
    {"sflow_245.nexthop", "192.0.2.9"},
    {"sflow_245.nexthop.src_mask", "23"},
    {"sflow_245.nexthop.dst_mask", "24"},
    {"sflow.counters_sample.sequence_number", "1"},
    {"sflow.counters_sample.source_id_index", "7"},
    {"sflow_245.counters_record_format", "7,2,1"},
    {"sflow_245.ifindex", "7"},
    {"sflow_245.iftype", "6"},
    {"sflow_245.ifspeed", "100000000000"},
    {"sflow_245.ifdirection", "1"},
    {"sflow_245.ifadmin_status", "1"},
    {"sflow_245.ifoper_status", "1"},
    {"sflow_245.ifinoct", "4294967397"},
    {"sflow_245.ifinpkt", "102"},
    {"sflow_245.ifinmcast", "103"},
    {"sflow_245.ifinbcast", "104"},
    {"sflow_245.ifindisc", "105"},
    {"sflow_245.ifinerr", "106"},
    {"sflow_245.ifinunk", "0"},
    {"sflow_245.ifoutoct", "4294967403"},
    {"sflow_245.ifoutpkt", "108"},
    {"sflow_245.ifoutmcast", "109"},
    {"sflow_245.ifoutbcast", "110"},
    {"sflow_245.ifoutdisc", "111"},
    {"sflow_245.ifouterr", "112"},
    {"sflow_245.ifpromisc", "0"},
    {"sflow_245.dot3StatsAlignmentErrors", "201"},
    {"sflow_245.dot3StatsFCSErrors", "202"},
    {"sflow_245.dot3StatsSingleCollisionFrames", "203"},
    {"sflow_245.dot3StatsMultipleCollisionFrames", "204"},
    {"sflow_245.dot3StatsSQETestErrors", "205"},
    {"sflow_245.dot3StatsDeferredTransmissions", "206"},
    {"sflow_245.dot3StatsLateCollisions", "207"},
    {"sflow_245.dot3StatsExcessiveCollisions", "208"},
    {"sflow_245.dot3StatsInternalMacTransmitErrors", "209"},
    {"sflow_245.dot3StatsCarrierSenseErrors", "210"},
    {"sflow_245.dot3StatsFrameTooLongs", "211"},
    {"sflow_245.dot3StatsInternalMacReceiveErrors", "212"},
    {"sflow_245.dot3StatsSymbolErrors", "213"},
    {"sflow.lag_port.actor_system_id", "02:00:00:00:00:0a"},
    {"sflow.lag_port.partner_oper_system_id", "02:00:00:00:00:0b"},
    {"sflow.lag_port.attached_agg_id", "1005"},
    {"sflow.lag_port.state", "0x003d003f"},
    {"sflow.lag_port.lacpdus.rx", "301"},
    {"sflow.lag_port.marker_pdus.rx", "302"},
    {"sflow.lag_port.marker_response_pdus.rx", "303"},
    {"sflow.lag_port.unknown.rx", "304"},
    {"sflow.lag_port.illegal.rx", "305"},
    {"sflow.lag_port.lacpdus.tx", "306"},
    {"sflow.lag_port.marker_pdus.tx", "307"},
    {"sflow.lag_port.marker_response_pdus.tx", "308"},
};

TEST_F(Wire, TsharkReadsEveryRecordInBothFamilies) {
  // The agent's address has one field name for each family. Both are asked for in each datagram,
  // and only the fitting one is compared.
  std::vector<std::string> names = {"sflow_245.agent", "sflow_245.agent.v6"};
  for (const auto& [name, value] : fieldsOfBothFamilies) names.push_back(name);
  // Takes the raw bytes, so the tests' own decoder plays no part here. If a collector got nothing,
  // at(0) throws and the test fails at this line.
  const auto decoded =
      Testing::decodeWithTshark({collector4.takeRaw().at(0), collector6.takeRaw().at(0)}, names);

  // Must stop the test when it fails, since the next lines index both results.
  ASSERT_THAT(decoded, SizeIs(2));
  EXPECT_EQ(decoded[0].at("sflow_245.agent"), "127.0.0.2");
  EXPECT_EQ(decoded[1].at("sflow_245.agent.v6"), "::1");
  for (const Testing::TsharkFields& fields : decoded) {
    for (const auto& [name, value] : fieldsOfBothFamilies)
      EXPECT_EQ(fields.at(name), value) << name;
  }
}

// Compares whole structures, so a field that the tshark table does not name would still be
// noticed. The lists of tags hold the record formats in the order they were sent.
TEST_F(Wire, OurOwnDecoderReadsTheSame) {
  const Testing::FlowSample flow{.sequenceNumber = 1,
                                 .sourceId = 7,
                                 .rate = 512,
                                 .pool = 512,
                                 .input = 11,
                                 .output = 12,
                                 .tags = {1001, 1, 1003, 1002},
                                 .header = {{1, 1518, 4, frame}},
                                 .extendedSwitch = {{10, 2, 20, 3}},
                                 .router = {{nexthop4, 23, 24}},
                                 .gateway = {{nexthop6,
                                              64501,
                                              64502,
                                              64503,
                                              {{2, {65001, 4200000000}}, {1, {65003}}},
                                              {801, 802},
                                              150}}};
  // The interface status of 3 is two bits in one field: 1 for administratively up and 2 for
  // operationally up, which tshark shows as two separate fields of 1. The two zeros stand where
  // the port's statistics supply no value, for unknown protocols and promiscuous mode.
  const Testing::CounterSample counters{
      .sequenceNumber = 1,
      .sourceId = 7,
      .tags = {7, 2, 1},
      .generic = {{7, 6, 100'000'000'000, 1, 3, beyond32Bits + 101, 102, 103, 104, 105, 106, 0,
                   beyond32Bits + 107, 108, 109, 110, 111, 112, 0}},
      .ethernet = {{201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213}},
      .lagPort = {
          {actor, partner, 1005, {0, 0x3d, 0, 0x3f}, {301, 302, 303, 304, 305, 306, 307, 308}}}};
  // In order: the agent's address, sub-agent 0, sequence number 1, an uptime of 1500 milliseconds,
  // then the samples. Only the IPv4 datagram is compared here; the IPv6 one is covered by the
  // tshark test.
  const Testing::Datagram expected{vrf->srcIpAddr(), 0, 1, 1500, {flow}, {counters}};
  EXPECT_THAT(collector4.take(), ElementsAre(expected));
}

}  // namespace
}  // namespace Sflow::Api
