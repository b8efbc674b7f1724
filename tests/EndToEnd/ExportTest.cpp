// What collectors receive from the running host as its state changes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>

#include "tests/EndToEnd/HostFixture.h"
#include "tests/Support/Cable.h"
#include "tests/Support/Tshark.h"

namespace Testing {
namespace {

using Pexon::IpGenAddr;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

using Export = HostFixture;

TEST_F(Export, AColdStartSamplesPollsAndPublishes) {
  // 5,000,000,000 does not fit in 32 bits (at most 4,294,967,295), so the comparison of inOctets
  // below fails if the count is narrowed anywhere on its way from the state to the collector.
  state["interfaces"]["Ethernet2"]["counters"] = {{"inOctets", 5'000'000'000}, {"fcsErrors", 7}};
  state["sflow"]["disabledIntf"] = {"Ethernet1"};
  start();
  Json expected = R"({
      "status": {"active": true, "sendSflowDatagrams": true, "sendingSflowDatagrams": true,
                 "outputInterface": false, "switchExtension": false, "routerExtension": false,
                 "pollingEnabled": true, "runIntfForPolling": ["Ethernet2"], "totalPackets": 0,
                 "swSamples": 0, "samplePool": 0, "samplesDiscarded": 0,
                 "vrfs": {"default": {"srcIpAddr": "192.0.2.1", "srcIp6Addr": "::",
                                      "sendSflowDatagrams": true, "sendingSflowDatagrams": true}}},
      "hwConfig": {"enabled": true, "sampleRate": 1, "runIntf": ["Ethernet2"]}})"_json;
  // The collector's port is known only at run time, so this entry cannot be part of the literal
  // above.
  expected["status"]["vrfs"]["default"]["collectors"]["127.0.0.1"] =
      collector.ipAndPort().stringValue();
  Json published = run("status");
  published["status"].erase("datagrams");  // The first poll may have been sent already.
  EXPECT_EQ(published, expected);

  const CounterSample counters = nextCounters(2);
  EXPECT_EQ(counters.generic->inOctets, 5'000'000'000U);
  EXPECT_EQ(counters.generic->speed, 10'000'000'000U);
  EXPECT_EQ(counters.ethernet, (EthernetRecord{0, 7}));

  const Frame frame{.size = 100};
  // With Ethernet1 in disabledIntf this frame must yield no sample, so the one flow sample counted
  // below has to be the frame replayed into Ethernet2.
  EXPECT_FALSE(offer(64));
  EXPECT_EQ(run(replayOf(frame, 1, "Ethernet2")), R"({"frames": 1, "sampled": 1})"_json);
  quit();
  const std::vector<FlowSample> samples = flowSamplesOf(received());
  ASSERT_EQ(samples.size(), 1U);
  EXPECT_EQ(samples[0].input, 2U);
  // The sampled length is 104 for a frame of 100 bytes: it counts the 4 bytes of the frame check
  // sequence, which the next field reports as stripped. The header bytes themselves end where the
  // frame does.
  EXPECT_EQ(samples[0].header, (HeaderRecord{1, 104, 4, frame.bytes()}));
  EXPECT_EQ(received().front().agentAddress, IpGenAddr("192.0.2.1"));
  // Datagrams are numbered from 1, so the last number equals the count of those received when none
  // was lost on the way.
  EXPECT_EQ(received().back().sequenceNumber, received().size());
}

TEST_F(Export, AFrameCapturedShortKeepsItsLengthAndOnlyTheBytesThatWereReceived) {
  start();
  const Bytes frame = Frame{.size = 1500}.ip("10.0.0.1", "10.0.0.2").bytes();
  std::string capture = pcapHeader();
  // The two lengths lie on either side of 128, the most header bytes that a sample carries. The
  // capture of 60 bytes is exported whole and that of 200 is cut to 128, while both records give
  // 1500 as the length on the wire, which is exported as 1504.
  for (const size_t snapLength : {60, 200}) {
    capture += pcapRecord(Pexon::ByteView(frame).first(snapLength), 1500);
  }
  directory.write("short.pcap", capture);
  EXPECT_EQ(run("replay Ethernet1 short.pcap"), R"({"frames": 2, "sampled": 2})"_json);
  quit();

  const std::vector<FlowSample> samples = flowSamplesOf(received());
  ASSERT_EQ(samples.size(), 2U);
  for (const auto& [sample, headerBytes] : {std::pair{samples[0], 60}, {samples[1], 128}}) {
    EXPECT_EQ(sample.header,
              (HeaderRecord{1, 1504, 4, Bytes(frame.begin(), frame.begin() + headerBytes)}));
  }
}

TEST_F(Export, AReceivedFrameThatLooksWrappedByTheHardwareIsSampledAsItWasReceived) {
  // The table maps the frame's destination in VLAN 1 to Ethernet2, which is where the expected
  // output interface 2 comes from.
  state.merge_patch(R"({"sflow": {"outputInterface": true},
                        "bridging": {"macTable": {"1": {"02:00:00:00:00:02": "Ethernet2"}}}})"_json);
  start();
  const Bytes frame =
      Frame{.dst = Pexon::EthAddr("02:00:00:00:00:02"), .etherType = 0x8130}.bytes();
  directory.write("lookalike.pcap", pcapHeader() + pcapRecord(frame));
  EXPECT_EQ(run("replay Ethernet1 lookalike.pcap"), R"({"frames": 1, "sampled": 1})"_json);
  quit();

  std::ostringstream header;
  // The width applies to one output only and has to be set again for each byte, while hex and the
  // fill character stay in force. The conversion to int matters too: a U8 would be written as a
  // character, not as a number.
  for (const U8 byte : frame) header << std::hex << std::setw(2) << std::setfill('0') << int{byte};
  const std::vector<std::string> names{"sflow_245.header", "sflow_245.header.frame_length",
                                       "sflow.flow_sample.input_interface",
                                       "sflow.flow_sample.output_interface"};
  std::vector<TsharkFields> samples;
  // The raw datagrams go through tshark, so the encoding is judged by a decoder other than the
  // tests' own. Datagrams without a flow sample, such as those of a counter poll, have an empty
  // header field and are left out.
  for (const TsharkFields& fields : decodeWithTshark(collector.takeRaw(), names)) {
    if (!fields.at("sflow_245.header").empty()) samples.push_back(fields);
  }
  EXPECT_THAT(
      samples,
      ElementsAre(TsharkFields{
          {names[0], header.str()}, {names[1], "68"}, {names[2], "1"}, {names[3], "0x00000002"}}));
}

TEST_F(Export, StopsWhileDisabled) {
  start();
  offer(100);
  // The first sample must have arrived before sampling is disabled. Otherwise a missing 100 at the
  // end could mean either that it was never sent or that the patch overtook it.
  awaitSample(100);

  patch({{"sflow", {{"enabled", false}}}});
  const Json idle = run("status");
  EXPECT_EQ(idle["status"]["active"], false);
  EXPECT_EQ(idle["status"]["sendingSflowDatagrams"], false);
  // The list of sampled interfaces becomes empty and not absent, so a reader of the status can
  // rely on finding an array.
  EXPECT_EQ(idle["hwConfig"]["runIntf"], Json::array());
  EXPECT_FALSE(offer(101));

  patch({{"sflow", {{"enabled", true}}}});
  offer(102);
  // Counter polling has to resume along with sampling, so this waits for a poll made after the
  // agent was enabled again.
  nextCounters(1);
  quit();
  EXPECT_THAT(sampledSizes(), ElementsAre(100, 102));
}

TEST_F(Export, StopsWithTheLastCollectorAndResumesWithTheNext) {
  const Json configured = state;
  start();
  offer(100);
  awaitSample(100);

  // In a JSON merge patch null deletes the member, so this removes the default VRF's collector and
  // leaves the rest of the VRF as it was.
  patch(R"({"sflow": {"vrfs": {"default": {"collectors": {"127.0.0.1": null}}}}})"_json);
  EXPECT_EQ(status()["sendSflowDatagrams"], false);
  offer(101);

  // The whole initial state serves as the patch: its members that are still present keep their
  // values, and the collector deleted above comes back.
  patch(configured);
  EXPECT_EQ(status()["sendingSflowDatagrams"], true);
  offer(102);
  nextCounters(1);
  quit();
  EXPECT_THAT(sampledSizes(), ElementsAre(100, 102));
}

// Sizes tell which frames were taken. 100 comes in standby, 101 in a switchover whose critical
// services are not up yet, and 103 in standby again, so none of these may appear. 102 comes once
// the stage is reached and 104 in active mode, so these two must.
TEST_F(Export, AStandbyTakesOverOnceCriticalServicesAreUp) {
  state["redundancy"] = {{"stateful", true}, {"mode", "standby"}};
  start();
  offer(100);
  patch({{"redundancy", {{"mode", "switchover"}}}});
  offer(101);
  EXPECT_EQ(status()["active"], false);
  // Nothing at all may have arrived so far, which rules out counter samples from a standby as well
  // as flow samples.
  EXPECT_THAT(received(), IsEmpty());

  patch(R"({"redundancy": {"switchoverStage": {"CriticalServices": true}}})"_json);
  EXPECT_EQ(status()["active"], true);
  offer(102);
  nextCounters(1);

  patch({{"redundancy", {{"mode", "standby"}}}});
  offer(103);
  patch({{"redundancy", {{"mode", "active"}}}});
  offer(104);
  quit();
  EXPECT_THAT(sampledSizes(), ElementsAre(102, 104));
}

TEST_F(Export, TheCountersAgreeWithTheCollectorAndCanBeCleared) {
  // With polling off, no counter sample adds a datagram at a moment of its own, so the number of
  // datagrams holds still while it is compared below.
  state["sflow"].update({{"sampleRate", 4}, {"pollingInterval", 0}});
  start();
  // At a rate of 4 about 100 of the 400 frames are sampled, but not a fixed number. The
  // expectations below therefore build on the count in the reply.
  const size_t sampled = run(replayOf({}, 400))["sampled"];
  // The comparison with received() below holds only once the last of these samples has reached the
  // collector.
  waitUntil("every sample", [&] { return sampledSizes().size() == sampled; });
  patch({{"sflow", {{"sampleRate", 1}}}});
  // At a rate of 1 this frame is certain to be picked, but its tag carries 4095, which is not a
  // usable VLAN id. It raises samplesDiscarded to 1 and adds nothing to swSamples or samplePool.
  run(replayOf({.tags = {4095}}));

  const auto counters = [this] {
    const Json now = status();
    return Json{now["swSamples"], now["samplePool"], now["datagrams"], now["samplesDiscarded"]};
  };
  // Each sample stands for 4 frames, so the pool is 4 times the samples. If 97 of the 400 frames
  // were sampled, the pool would be 388, not 400.
  EXPECT_EQ(counters(), (Json{sampled, 4 * sampled, received().size(), 1}));
  EXPECT_EQ(run("clear"), ok);
  EXPECT_EQ(counters(), (Json{0, 0, 0, 0}));
  offer(100);
  quit();
  // Clearing also restarts the numbering of datagrams, so the first one sent afterwards is number
  // 1 again.
  EXPECT_EQ(received().back().sequenceNumber, 1U);
}

TEST_F(Export, ReplayedFramesCarryTheirWayThroughTheSwitch) {
  state.merge_patch(R"({
      "sflow": {"outputInterface": true, "switchExtension": true, "routerExtension": true},
      "interfaces": {
        "Ethernet1": {"mode": "trunk", "vlans": [10]},
        "Ethernet2": {"mode": "routed", "ipv4": "10.0.2.1/30", "ipv6": ["2001:db8:2::1/64"]},
        "Vlan10": {"ipv4": "10.0.10.1/24", "ipv6": ["2001:db8:10::1/64"]}},
      "vrfs": {"default": {
        "bgp": {"as": 65000},
        "neighbors": {"10.0.2.2": "02:00:00:00:02:02", "2001:db8:2::2": "02:00:00:00:02:02"},
        "routes": {
          "198.51.100.0/25": [{"address": "10.0.2.2", "interface": "Ethernet2", "bgp": {
            "asPath": [65001, [65002, 65003]], "communities": ["1:2"], "localPref": 200}}],
          "2001:db8:ff00::/40": [{"address": "2001:db8:2::2", "interface": "Ethernet2", "bgp": {
            "nexthop": "2001:db8::9", "asPath": [65006]}}]}}}})"_json);
  start();
  // The frame arrives in VLAN 10 with priority 5 and is addressed to the router's own MAC address.
  // It is therefore routed, and its destination address selects one of the two routes above.
  const Frame toRouter{.dst = Pexon::EthAddr("02:00:00:00:00:01"), .tags = {vlanTag(10, 5)}};
  run(replayOf(toRouter.ip("10.0.10.7", "198.51.100.7")));
  run(replayOf(toRouter.ip("2001:db8:10::7", "2001:db8:ff00::7")));
  quit();

  const std::vector<FlowSample> samples = flowSamplesOf(received());
  ASSERT_EQ(samples.size(), 2U);
  EXPECT_THAT(samples, Each(testing::Field(&FlowSample::output, 2)));
  // The first pair is the VLAN and priority on arrival, the second those on departure. The frame
  // leaves by Ethernet2, a routed port without a VLAN, for which the record holds 0xffffffff, and
  // the priority is carried over.
  EXPECT_EQ(samples[0].extendedSwitch, (SwitchRecord{10, 5, 0xffffffff, 5}));
  EXPECT_EQ(samples[0].router, (RouterRecord{IpGenAddr("10.0.2.2"), 24, 25}));
  EXPECT_EQ(samples[0].gateway, (GatewayRecord{.nexthop = IpGenAddr("10.0.2.2"),
                                               .as = 65000,
                                               .dstAsPath = {{2, {65001}}, {1, {65002, 65003}}},
                                               .communities = {0x00010002},
                                               .localpref = 200}));
  EXPECT_EQ(samples[1].router, (RouterRecord{IpGenAddr("2001:db8:2::2"), 64, 40}));
  // Here the route does name a BGP next hop, and the gateway record gives that one, 2001:db8::9,
  // while the router record keeps the address that the frame is really forwarded to,
  // 2001:db8:2::2.
  EXPECT_EQ(samples[1].gateway,
            (GatewayRecord{
                .nexthop = IpGenAddr("2001:db8::9"), .as = 65000, .dstAsPath = {{2, {65006}}}}));
}

TEST_F(Export, AReplayCountsOnlyTheFramesThatBecameSamples) {
  // Runts: one ends within its Ethernet header, the other within its IP header.
  const Frame frame{.srcIp = IpGenAddr("10.0.0.1"), .dstIp = IpGenAddr("10.0.0.2"), .size = 100};
  const std::vector<U8> bytes = frame.bytes();
  const Pexon::ByteView whole = bytes;
  // The whole frame lies between the two runts, so the test also shows that a runt does not end
  // the replay. 10 bytes fall short of the 14 of an Ethernet header, and 20 leave only 6 for an IP
  // header.
  directory.write("cut.pcap", pcapHeader() + pcapRecord(whole.first(10)) + pcapRecord(whole) +
                                  pcapRecord(whole.first(20)));
  start();
  const Json before = status()["swSamples"];
  EXPECT_EQ(run("replay Ethernet1 cut.pcap"), R"({"frames": 3, "sampled": 1})"_json);
  EXPECT_EQ(status()["swSamples"], before.get<U64>() + 1);
  quit();
  EXPECT_THAT(sampledSizes(), ElementsAre(100));
}

/// The lines that the host has to tell, rather than traces.
std::vector<std::string> saidBy(const Process& host) {
  // Each call goes through the host's error output from its beginning. Tests that wait for a
  // number of lines therefore have to count all notices since the start, not only the new ones.
  std::vector<std::string> said;
  std::istringstream errors(host.errors());
  for (std::string line; std::getline(errors, line);) {
    if (line.starts_with("sflow-host: ")) said.push_back(line);
  }
  return said;
}

TEST_F(Export, ASampleTooLongForADatagramIsToldUnderTheDefaultTraceAndStillCounted) {
  Json communities = Json::array();
  // At 4 bytes each, 280 communities take 1,120 bytes. Together with 128 bytes of frame header and
  // the other records and headers around them, the sample exceeds a datagram of 1,400 bytes.
  for (int community = 0; community < 280; ++community) {
    communities.push_back("65000:" + std::to_string(community));
  }
  const auto route = [](const Json& bgp) {
    return Json::array({{{"address", "10.0.2.2"}, {"interface", "Ethernet2"}, {"bgp", bgp}}});
  };
  state.merge_patch(R"({
      "sflow": {"routerExtension": true},
      "interfaces": {"Ethernet1": {"mode": "routed", "ipv4": "10.0.1.1/24"},
                     "Ethernet2": {"mode": "routed", "ipv4": "10.0.2.1/30"}},
      "vrfs": {"default": {"bgp": {"as": 65000},
                           "neighbors": {"10.0.2.2": "02:00:00:00:02:02"}}}})"_json);
  state["vrfs"]["default"]["routes"] = {
      {"198.51.100.0/24", route({{"asPath", {65001}}, {"communities", communities}})},
      {"203.0.113.0/24", route({{"asPath", {65001}}})}};
  start();
  // A frame of 300 bytes fills the 128 header bytes of a sample, so the size of the sample does
  // not depend on the frame being short.
  const Frame toRouter{.dst = Pexon::EthAddr("02:00:00:00:00:01"), .size = 300};
  const U64 before = status()["swSamples"];
  // The reply counts these three as sampled although none can be sent: the loss happens later,
  // when the sample is put into a datagram.
  EXPECT_EQ(run(replayOf(toRouter.ip("10.0.1.7", "198.51.100.7"), 3))["sampled"], 3);
  EXPECT_EQ(run(replayOf(toRouter.ip("10.0.1.7", "203.0.113.7")))["sampled"], 1);
  EXPECT_EQ(status()["swSamples"], before + 4);
  // The dropped samples had this size too, but they never arrive, so this waits for the one frame
  // that took the short route.
  awaitSample(300);
  EXPECT_EQ(run("quit"), ok);
  // A notice is not a failure: the host still exits with status 0.
  EXPECT_EQ(host->exitStatus(), 0);

  EXPECT_THAT(flowSamplesOf(received()), testing::SizeIs(1));
  EXPECT_THAT(saidBy(*host),
              ElementsAre("sflow-host: dropped 3 flow samples too long for a datagram of 1400 "
                          "bytes, which swSamples and samplePool count all the same; the likely "
                          "cause is the long AS path or the many communities of a route (the "
                          "agent's library: data source 0:1: dropped a sample that is too long "
                          "for a datagram)"));
}

TEST_F(Export, ACollectorOfAFamilyThatItsVrfHasNoSourceOfIsToldOnceAndAtEachChange) {
  Collector collector6("::1");
  collectAt("default", "::1", collector6);
  state.merge_patch(R"({
      "sflow": {"vrfs": {"default": {"switchIpAddr": null, "srcIntfName": "Loopback0"}}},
      "interfaces": {"Loopback0": {"ipv6": ["::1/128"]}}})"_json);
  start();
  offer(100);
  // Waiting here makes sure that the first frame was exported before the IPv4 source appears. It
  // must not turn up at the IPv4 collector, where only 101 is expected.
  waitUntil("a datagram to ::1", [&] { return !collector6.take().empty(); });
  patch(R"({"interfaces": {"Loopback0": {"ipv4": "127.0.0.1/8"}}})"_json);
  offer(101);
  awaitSample(101);
  // Taking the address away again is a new change, so the same notice is due a second time
  // although its text has not changed.
  patch(R"({"interfaces": {"Loopback0": {"ipv4": null}}})"_json);
  EXPECT_EQ(run("quit"), ok);
  EXPECT_EQ(host->exitStatus(), 0);

  const std::string silent =
      "sflow-host: collector 127.0.0.1 (127.0.0.1:" + std::to_string(collector.port()) +
      ") of VRF default receives nothing: the VRF has no IPv4 source "
      "address (switchIpAddr, or one of srcIntfName)";
  EXPECT_THAT(saidBy(*host), ElementsAre(silent, silent));
  EXPECT_THAT(sampledSizes(), ElementsAre(101));
}

TEST_F(Export, ACollectorWhoseSocketCannotBeBoundToItsSourceIsToldOnceAndAtEachChange) {
  // Loopback0 has no address, so the VRF falls back on its switchIpAddr, 192.0.2.1. The machine
  // does not have that address, and binding a socket to it fails.
  state.merge_patch(R"({"sflow": {"vrfs": {"default": {"srcIntfName": "Loopback0"}}},
                        "interfaces": {"Loopback0": {}}})"_json);
  start();
  // The count covers all notices since the start, and the comparison is exact, so a notice that is
  // repeated without a change makes the wait miss its number.
  const auto toldTimes = [&](size_t times) {
    waitUntil("the notice", [&] { return saidBy(*host).size() == times; });
  };
  toldTimes(1);
  patch(R"({"interfaces": {"Loopback0": {"ipv4": "127.0.0.1/8"}}})"_json);
  offer(101);
  awaitSample(101);
  patch(R"({"interfaces": {"Loopback0": {"ipv4": null}}})"_json);
  toldTimes(2);
  EXPECT_EQ(run("quit"), ok);
  EXPECT_EQ(host->exitStatus(), 0);

  const std::string unbound =
      "sflow-host: collector 127.0.0.1 (127.0.0.1:" + std::to_string(collector.port()) +
      ") of VRF default receives nothing: its socket cannot be bound to the VRF's IPv4 source "
      "address 192.0.2.1 (Cannot assign requested address): with srcIntfName the machine must "
      "have that address, which is switchIpAddr while the interface has no IPv4 address";
  EXPECT_THAT(saidBy(*host), ElementsAre(unbound, unbound));
  EXPECT_THAT(sampledSizes(), ElementsAre(101));
}

TEST_F(Export, RefusedInputCostsTheRunningAgentNothing) {
  const std::string record = pcapRecord(Frame{.size = 101}.bytes());
  // The second record breaks off after 40 bytes. The frame before it has been sampled by the time
  // the reader notices, which is why 101 is among the sizes expected at the end and the error says
  // that 1 frame was replayed.
  directory.write("broken.pcap", pcapHeader() + record + record.substr(0, 40));
  // The valid half of these patches would switch sampling off. If one were applied up to its
  // error, frame 102 would yield no sample and the last expectation would fail.
  const std::string disable = R"({"sflow": {"enabled": false}, "interfaces": )";
  const std::pair<std::string, const char*> cases[] = {
      {disable + R"({"Ethernet1": {"nativeVlan": 5000}}})",
       "/interfaces/Ethernet1/nativeVlan: 5000 is not a VLAN id (1 to 4094)"},
      {disable + R"({"Ethernet3": {"ifIndex": 1}}})", "already the ifIndex of Ethernet1"},
      {disable + R"({"Ethernet1": {"device": "absent"}}})", "cannot open absent"},
      {disable + std::string(1'000'000, '['), "/interfaces"},
      {"\xff\xfe", "expected a JSON object"},
      {"replay Ethernet1 state.json", "unknown file format"},
      {"replay Ethernet1 broken.pcap", "after 1 frame: "},
  };
  start();
  offer(100);
  for (const auto& [line, message] : cases) EXPECT_THAT(run(line)["error"], HasSubstr(message));
  offer(102);
  quit();
  EXPECT_THAT(sampledSizes(), ElementsAre(100, 101, 102));
}

/// The host's virtual memory, in bytes.
U64 virtualMemoryOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  constexpr U64 kilobyte = 1024;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) {
      // The line holds a label, blanks, the number and a unit. The search skips to the first
      // digit, and stoull stops by itself at the blank before the unit.
      return std::stoull(line.substr(line.find_first_of("0123456789"))) * kilobyte;
    }
  }
  throw std::runtime_error("no VmSize");
}

/// Limits the address space of a running process, or lifts the limit.
void limitMemory(pid_t pid, rlim_t bytes) {
  // Only the soft limit is changed, and the hard one is written back as it was read. A process may
  // raise its soft limit up to the hard one without privileges, so the limit can be lifted again
  // later.
  rlimit limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, nullptr, &limit), 0);
  limit.rlim_cur = bytes;
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
}

/// A patch of that many /32 routes through Ethernet2, to 10.0.2.2.
std::string manyRoutes(int routes) {
  std::string patch = R"({"vrfs": {"default": {"routes": {)";
  for (int i = 0; i < routes; ++i) {
    patch += std::string(i == 0 ? "" : ",") + "\"100." + std::to_string(i >> 16) + '.' +
             std::to_string((i >> 8) & 0xff) + '.' + std::to_string(i & 0xff) +
             R"(/32": [{"address": "10.0.2.2", "interface": "Ethernet2"}])";
  }
  return patch + "}}}}";
}

const Json routesThroughEthernet2 = R"({
    "sflow": {"outputInterface": true, "routerExtension": true},
    "interfaces": {"Ethernet1": {"mode": "routed", "ipv4": "10.0.1.1/24"},
                   "Ethernet2": {"mode": "routed", "ipv4": "10.0.2.1/24"}},
    "vrfs": {"default": {"neighbors": {"10.0.2.2": "02:00:00:00:02:02"}}}})"_json;

TEST_F(Export, ALineThatRunsOutOfMemoryIsRefusedWholeAndTheNextIsReadRight) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' memory bears no limit";
#endif
  state.merge_patch(routesThroughEthernet2);
  const std::string patchLine = manyRoutes(200'000);
  constexpr U64 megabyte = U64{1} << 20;
  // From no room at all, where the line cannot be read, to room enough to parse it.
  for (const U64 room : {0, 8, 16, 24, 32}) {
    SCOPED_TRACE(room);
    // Each room is tried on a new host, because one that had already grown for an earlier line
    // could reuse that memory and not feel the limit.
    start();
    // The reply shows that the host has finished starting, so the size measured next is that of a
    // host at rest, to which the room is added.
    status();
    limitMemory(host->pid(), virtualMemoryOf(host->pid()) + room * megabyte);
    // Both lines are written before any reply is read, and the limit still holds for the second.
    // If part of the long line, about 14 MB of text, were left over and taken for a line, the
    // second reply would not be the status.
    host->writeLine(patchLine);
    host->writeLine("status");
    const Json reply = Json::parse(host->readLine());
    const Json statusReply = Json::parse(host->readLine());
    limitMemory(host->pid(), RLIM_INFINITY);
    // Whether a given room suffices depends on the build, so success and refusal are both
    // accepted. What must not happen is a missing reply, another error or the end of the host.
    EXPECT_TRUE(reply == ok || reply.value("error", "").starts_with("out of memory")) << reply;
    EXPECT_TRUE(statusReply.contains("status")) << statusReply;
    EXPECT_TRUE(status().contains("swSamples"));
    quit();
  }
}

TEST_F(Export, APatchThatRunsOutOfMemoryIsTakenBackAndRoutesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' memory bears no limit";
#endif
  state.merge_patch(routesThroughEthernet2);
  // Enough routes that their tables outgrow what the limit leaves once the patch has been read.
  const std::string patchLine = manyRoutes(200'000);
  const std::string replay =
      replayOf(Frame{.dst = Pexon::EthAddr("02:00:00:00:00:01")}.ip("10.0.1.7", "100.0.0.7"));

  // How much reading and writing take depends on the build, so limits are tried from the top:
  // the first that is too small fails while the routes are written.
  constexpr U64 megabyte = U64{1} << 20;
  bool refused = false;
  // The steps of 4 MiB are small so that the descent meets the narrow range where the line can
  // still be read but not applied.
  for (const U64 room : {76, 72, 68, 64, 60, 56, 52, 48, 44, 40}) {
    start();
    status();
    limitMemory(host->pid(), virtualMemoryOf(host->pid()) + room * megabyte);
    const Json reply = run(patchLine);
    limitMemory(host->pid(), RLIM_INFINITY);
    // The first refusal must already be the one from applying the patch. One from reading the line
    // would leave the taking back untested, so the exact message is compared.
    if (reply != ok) {
      SCOPED_TRACE(room);
      EXPECT_EQ(reply, R"({"error": "out of memory while applying the patch"})"_json);
      // The frame is replayed before and after Ethernet2 is removed, which gives the two samples
      // checked after the loop. Earlier rounds, in which the patch was accepted, replayed nothing
      // and add none.
      run(replay);
      // With none of the routes, the state holds none that use the port.
      patch({{"interfaces", {{"Ethernet2", nullptr}}}});
      run(replay);
      refused = true;
    }
    quit();
    if (refused) break;
  }
  ASSERT_TRUE(refused) << "no limit was found under which the patch was written in part";
  const std::vector<FlowSample> samples = flowSamplesOf(received());
  ASSERT_EQ(samples.size(), 2U);
  for (const FlowSample& sample : samples) {
    // An output of 0 and no router record mean that the lookup found no route, although the patch
    // had one for exactly this address.
    EXPECT_EQ(sample.output, 0U);
    EXPECT_FALSE(sample.router);
  }
}

TEST_F(Export, AStatusOrAReplayThatRunsOutOfMemoryIsRefusedAndTheHostGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' memory bears no limit";
#endif
  // The status of this many ports does not fit in what is left under the limits.
  for (int port = 3; port <= 4000; ++port) {
    state["interfaces"]["Ethernet" + std::to_string(port)] = {{"ifIndex", port}};
  }
  const std::string replay = replayOf({.size = 100}, 100);
  // The replay command ends with its file's name, which the error message repeats, so it is taken
  // from behind the last blank.
  const std::string file = replay.substr(replay.rfind(' ') + 1);
  const Json refusal = R"({"error": "out of memory while writing the status"})"_json;
  constexpr U64 kilobyte = 1024;
  for (const U64 room : {0, 128, 256}) {
    SCOPED_TRACE(room);
    start();
    status();
    limitMemory(host->pid(), virtualMemoryOf(host->pid()) + room * kilobyte);
    // Both commands are queued under the same limit. A status that was refused must not keep the
    // host from going on to the replay.
    host->writeLine("status");
    host->writeLine(replay);
    const Json statusReply = Json::parse(host->readLine());
    const Json replayReply = Json::parse(host->readLine());
    limitMemory(host->pid(), RLIM_INFINITY);
    EXPECT_TRUE(statusReply.contains("status") || statusReply == refusal) << statusReply;
    // The number of frames replayed before memory ran out varies, so the text is compared only up
    // to it.
    EXPECT_TRUE(replayReply.contains("frames") ||
                replayReply.value("error", "")
                    .starts_with("out of memory while replaying " + file + " after "))
        << replayReply;
    EXPECT_TRUE(status().contains("swSamples"));
    EXPECT_EQ(run("quit"), ok);
    EXPECT_EQ(host->exitStatus(), 0);
  }
}

/// Sends `size` bytes over TCP from this namespace to a listener at `address` in the namespace
/// `netns`, and reads them there.
void transferOverTcp(const char* address, const Pexon::NamespaceName& netns, size_t size) {
  constexpr size_t chunk = size_t{16} * 1024;
  sockaddr_in listener{.sin_family = AF_INET};
  ASSERT_EQ(inet_pton(AF_INET, address, &listener.sin_addr), 1);
  auto* generic = reinterpret_cast<sockaddr*>(&listener);
  socklen_t length = sizeof listener;
  // A socket belongs for good to the network namespace in which it was made, so this process can
  // listen in the other namespace without moving there itself.
  const Vek::Descriptor server(Pexon::socketAt(AF_INET, SOCK_STREAM, 0, netns));
  ASSERT_EQ(bind(server.get(), generic, length), 0) << std::strerror(errno);
  ASSERT_EQ(listen(server.get(), 1), 0);
  // The port was left at 0 for bind, which lets the kernel choose one. This reads the choice back
  // into the address that connect uses next.
  ASSERT_EQ(getsockname(server.get(), generic, &length), 0);
  const Vek::Descriptor sender(socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(connect(sender.get(), generic, length), 0) << std::strerror(errno);
  // One thread can play both ends, because the kernel completes the connection in the listener's
  // backlog before accept is called.
  const Vek::Descriptor receiver(accept(server.get(), nullptr, nullptr));

  std::vector<char> bytes(chunk);
  // Each chunk is read back before the next is sent, so send never waits for a reader that cannot
  // run. Whole chunks are sent, which rounds the size up: 1,000,000 bytes take 62 chunks, or
  // 1,015,808 bytes.
  for (size_t sent = 0; sent < size; sent += chunk) {
    ASSERT_EQ(send(sender.get(), bytes.data(), chunk, 0), ssize_t(chunk));
    ASSERT_EQ(recv(receiver.get(), bytes.data(), chunk, MSG_WAITALL), ssize_t(chunk));
  }
}

/// A tun device of this process's own, gone with it: what is written to it, the kernel receives
/// on it as raw IP, with no Ethernet header.
class Tun {
 public:
  explicit Tun(const std::string& name) : descriptor_(open("/dev/net/tun", O_RDWR | O_CLOEXEC)) {
    ifreq request{};
    // At most IFNAMSIZ - 1 characters are copied into the zeroed request, so the name stays
    // terminated however long it is.
    name.copy(request.ifr_name, IFNAMSIZ - 1);
    // IFF_NO_PI leaves out the 4 bytes of packet information that would otherwise precede each
    // packet, so what is written starts with the IP header.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (!descriptor_ || ioctl(descriptor_.get(), TUNSETIFF, &request) != 0) {
      throw std::runtime_error("cannot make the tun device " + name + ": " + std::strerror(errno));
    }
    // Without an IPv6 link-local address of its own, the device stays free of packets that the
    // kernel would send by itself.
    shell("ip link set " + name + " addrgenmode none && ip link set " + name + " up");
  }

  /// Writes the IP packet of an Ethernet frame.
  void receive(const Frame& frame) const {
    // This is the length of an untagged Ethernet header, so the frame must have no VLAN tags: with
    // one, 4 bytes of it would be left in front of the IP packet.
    constexpr size_t ethernetHeaderBytes = 14;
    const std::vector<U8> bytes = frame.bytes();
    const size_t size = bytes.size() - ethernetHeaderBytes;
    if (write(descriptor_.get(), bytes.data() + ethernetHeaderBytes, size) != ssize_t(size)) {
      throw std::runtime_error("cannot write into the tun device");
    }
  }

 private:
  Vek::Descriptor descriptor_;
};

/// In a private network, where "near" is cabled to "far" in the namespace "red".
class PrivateExport : public HostFixture {
 protected:
  void SetUp() override {
    // Where the process may not make namespaces, the tests are skipped with the reason and do not
    // fail.
    if (const std::string why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    layVethPair();
    // The fixture's first collector was made before the process entered the private network, and
    // its socket stays in the network where it was made. A new one takes its place, and the state
    // is pointed at that one's port.
    collector = Collector();
    collectAt("default", "127.0.0.1", collector);
  }

  /// Ethernet1 and on, and no other interface. Each samples a device of its own in "red", far1 and
  /// on, which receives the broadcasts that "far" receives.
  void devicePortsAre(U32 ports) {
    state["interfaces"] = Json::object();
    std::string devices;
    for (U32 port = 1; port <= ports; ++port) {
      const std::string device = "far" + std::to_string(port);
      devices.append("link add ").append(device).append(" link far type macvlan mode private\n");
      devices.append("link set ").append(device).append(" addrgenmode none up\n");
      state["interfaces"]["Ethernet" + std::to_string(port)] = {
          {"ifIndex", port}, {"device", device}, {"netns", "red"}};
    }
    // The line breaks are already in the text, so printf passes on one command per line, and a
    // single ip process carries out all of them, two for each port.
    shell("printf '" + devices + "' | ip -n red -batch -");
  }

  /// Starts with Ethernet1 on "far" in "red", and returns the cable into it, through which a frame
  /// has been sampled.
  std::optional<Cable> startSamplingFarInRed() {
    state["interfaces"]["Ethernet1"].update({{"device", "far"}, {"netns", "red"}});
    start();
    EXPECT_EQ(status()["sendingSflowDatagrams"], true);
    // The cable is held in an optional because a test that deletes and remakes the device has to
    // open a new cable on it, which emplace does in place.
    std::optional<Cable> inbound("near");
    inbound->send(Frame{.size = 100}.bytes());
    awaitSample(100);
    return inbound;
  }
};

TEST_F(PrivateExport, EachFamilyGetsTheSamplesFromItsOwnSourceAddress) {
  // With nodad the IPv6 address can be used at once. Otherwise it would be tentative during
  // duplicate address detection, and binding to it could fail.
  shell("ip address add 192.0.2.9 dev lo && ip address add 2001:db8::9 dev lo nodad");
  Collector collector6("::1");
  collectAt("default", "::1", collector6);
  state.merge_patch(R"({
      "sflow": {"vrfs": {"default": {"srcIntfName": "Loopback0"}}},
      "interfaces": {"Loopback0": {"ipv4": "192.0.2.9/32", "ipv6": ["2001:db8::9/128"]}}})"_json);
  start();
  offer(100);
  quit();

  ASSERT_THAT(sampledSizes(), ElementsAre(100));
  EXPECT_EQ(collector.lastSender(), IpGenAddr("192.0.2.9"));
  EXPECT_EQ(received().back().agentAddress, IpGenAddr("192.0.2.9"));
  std::vector<Datagram> expected = received();
  // Both collectors must get the same datagrams, numbers and samples included, except that the
  // agent address follows the family of the collector.
  for (Datagram& datagram : expected) datagram.agentAddress = IpGenAddr("2001:db8::9");
  EXPECT_EQ(collector6.take(), expected);
  EXPECT_EQ(collector6.lastSender(), IpGenAddr("2001:db8::9"));
}

TEST_F(PrivateExport, AFailedSendIsToldWithItsCollectorAndTheSystemsWords) {
  // The private network has no route there.
  state["sflow"]["vrfs"]["default"]["collectors"]["198.51.100.9"] = 6343;
  start();
  offer(100);
  waitUntil("a notice", [&] { return !saidBy(*host).empty(); });
  offer(200);
  EXPECT_EQ(run("quit"), ok);
  EXPECT_EQ(host->exitStatus(), 0);

  // Those that fail within the minute after the first line wait for its end, or for the exit: the
  // last tick's send of the second sample fails too.
  const auto failed = testing::MatchesRegex(
      "sflow-host: [0-9]+ sends? to collector 198\\.51\\.100\\.9:6343 failed \\(the agent's "
      "library: receiver: socket sendto error code: 101: Network is unreachable\\)");
  // Counter polls may add sends of their own, so the pattern accepts any number of failures. The
  // samples at the other collector show that the failing one costs it nothing.
  EXPECT_THAT(saidBy(*host), ElementsAre(failed, failed));
  EXPECT_THAT(sampledSizes(), ElementsAre(100, 200));
}

TEST_F(PrivateExport, AVrfSendsFromItsOwnNamespace) {
  shell("ip -n red link set lo up");
  Collector redCollector("127.0.0.1", "red");
  collectAt("red", "127.0.0.1", redCollector);
  state["sflow"]["vrfs"]["red"]["switchIpAddr"] = "192.0.2.2";
  start();
  offer(100);
  awaitSample(100);
  // The VRF has a collector and a source address but no namespace yet, so it sends nothing, while
  // the default VRF goes on.
  EXPECT_EQ(status()["vrfs"]["red"]["sendSflowDatagrams"], false);

  patch(R"({"vrfs": {"red": {"netns": "red"}}})"_json);
  offer(101);
  quit();

  ASSERT_THAT(sampledSizes(), ElementsAre(100, 101));
  EXPECT_THAT(received(), Each(testing::Field(&Datagram::agentAddress, IpGenAddr("192.0.2.1"))));
  const std::vector<Datagram> inRed = redCollector.take();
  // Only the frame offered after the patch reaches red: nothing was kept back for it from before.
  EXPECT_THAT(flowSamplesOf(inRed), ElementsAre(flowSamplesOf(received()).back()));
  EXPECT_THAT(inRed, Each(testing::Field(&Datagram::agentAddress, IpGenAddr("192.0.2.2"))));
}

TEST_F(PrivateExport, AVrfSaysThatItWaitsForItsNamespaceAndSendsOnceItComes) {
  // There is no namespace blue at this point, and the host must start all the same and wait for
  // it.
  state["vrfs"]["blue"]["netns"] = "blue";
  state["sflow"]["vrfs"]["blue"] = {{"switchIpAddr", "192.0.2.2"},
                                    {"collectors", {{"127.0.0.1", collector.port()}}}};
  start();
  offer(100);
  awaitSample(100);
  shell("ip netns add blue && ip -n blue link set lo up");
  // Ports are separate in each namespace, so this collector can take the very number that the
  // state already names for blue. The host gets no command from here until it quits and has to
  // find the namespace by itself.
  Collector inBlue("127.0.0.1", "blue", collector.port());
  waitUntil("a datagram from blue", [&] { return !inBlue.takeRaw().empty(); });
  EXPECT_EQ(run("quit"), ok);

  EXPECT_EQ(host->exitStatus(), 0);
  std::vector<std::string> said;
  std::istringstream errors(host->errors());
  for (std::string line; std::getline(errors, line);) {
    if (line.starts_with("sflow-host: ")) said.push_back(line);
  }
  EXPECT_THAT(said, ElementsAre("sflow-host: VRF blue waits for its namespace /run/netns/blue",
                                "sflow-host: VRF blue has its namespace /run/netns/blue"));
  EXPECT_THAT(received(), Each(testing::Field(&Datagram::agentAddress, IpGenAddr("192.0.2.1"))));
}

TEST_F(PrivateExport, ADeviceIsSampledAtTheRateAndReportsTheKernelsCounters) {
  // So few samples fit the sockets' buffers even if neither end gets to run meanwhile.
  constexpr U32 frames = 8000;
  constexpr U32 rate = 40;
  state["sflow"]["sampleRate"] = rate;
  state["interfaces"]["Ethernet1"].update({{"device", "far"}, {"netns", "red"}});
  start();
  EXPECT_EQ(status()["sendingSflowDatagrams"], true);

  const Cable inbound("near");
  const Cable outbound("far", "red");
  const Bytes frame = Frame{.tags = {vlanTag(10, 3)}, .size = 100}.bytes();
  // What enters at near is received by far, the sampled end. The frames sent from far below count
  // as its output and must not be sampled, as the check of the headers shows.
  for (U32 i = 0; i < frames; ++i) inbound.send(frame);
  for (U32 i = 0; i < frames / 2; ++i) outbound.send(Frame{}.bytes());
  nextCounters(1);  // This poll may have read the counters before the last frame.
  const GenericRecord counters = *nextCounters(1).generic;
  quit();

  EXPECT_EQ(counters.inUcast, frames);
  EXPECT_EQ(counters.outUcast, frames / 2);
  const std::vector<FlowSample> samples = flowSamplesOf(received());
  // On average 8,000 / 40 = 200 frames are sampled. The standard deviation is the root of 8,000 *
  // 1/40 * 39/40, about 14, and seven times that is 98.
  EXPECT_NEAR(static_cast<double>(samples.size()), 200, 98);  // Seven standard deviations.
  for (const FlowSample& sample : samples) {
    ASSERT_EQ(sample.rate, rate);
    ASSERT_EQ(sample.header, (HeaderRecord{1, 104, 4, frame}));
  }
}

TEST_F(PrivateExport, ADeviceThatIsMadeAgainIsSampledAgainAndTheWaitIsTold) {
  std::optional<Cable> inbound = startSamplingFarInRed();

  // Deleting one end of a veth pair deletes the other as well, so the host loses far although the
  // command names only near.
  shell("ip link del near");
  waitUntil("the wait", [&] { return host->errors().find("waits for") != std::string::npos; });
  shell(
      "ip link add near type veth peer name far netns red && ip link set near addrgenmode none"
      " && ip -n red link set far addrgenmode none && ip link set near up"
      " && ip -n red link set far up");
  inbound.emplace("near");
  // Frames sent before the host has opened the new device are lost, so another one is sent at each
  // try, and more than one may be sampled in the end.
  waitUntil("a sample from the new device", [&] {
    inbound->send(Frame{.size = 101}.bytes());
    return std::ranges::count(sampledSizes(), 101) > 0;
  });
  EXPECT_EQ(run("quit"), ok);
  EXPECT_EQ(host->exitStatus(), 0);
  EXPECT_THAT(saidBy(*host), ElementsAre("sflow-host: Ethernet1 waits for its device far in red",
                                         "sflow-host: Ethernet1 has its device far in red again"));
}

TEST_F(PrivateExport, APortFollowsItsNamespaceWhenItIsDeletedAndMadeAgain) {
  const std::string noRed =
      "sflow-host: Ethernet1 waits for its device far in red: namespace red: no such namespace in "
      "/run/netns";
  const std::string again = "sflow-host: Ethernet1 has its device far in red again";
  std::optional<Cable> inbound = startSamplingFarInRed();

  // The namespace that was deleted lives on, held elsewhere, with its device.
  shell(
      "touch /run/old && mount --bind /run/netns/red /run/old && ip netns del red"
      " && ip link set near name old");
  waitUntil("the wait", [&] { return host->errors().find(noRed) != std::string::npos; });
  // The pair in the deleted namespace still works, and frames of size 102 keep arriving on its far
  // end. Any sample of that size would mean that the host still reads the old device.
  const Cable old("old");
  shell(
      "ip netns add red && ip link add near type veth peer name far netns red"
      " && ip link set near addrgenmode none && ip -n red link set far addrgenmode none"
      " && ip link set near up && ip -n red link set far up");
  inbound.emplace("near");
  U32 sent = 0;
  // Each try sends one frame into either device. The sum of those sent into the new one must equal
  // its received packets, as the kernel counts them even before the host samples the device.
  waitUntil("a sample from the new device", [&] {
    old.send(Frame{.size = 102}.bytes());
    inbound->send(Frame{.size = 101}.bytes());
    ++sent;
    return std::ranges::count(sampledSizes(), 101) > 0;
  });
  // The counters are of the device that is sampled, which received only what was sent to it.
  nextCounters(1);
  const GenericRecord counters = *nextCounters(1).generic;
  EXPECT_EQ(run("quit"), ok);
  EXPECT_EQ(host->exitStatus(), 0);
  EXPECT_EQ(counters.inUcast, sent);
  EXPECT_EQ(std::ranges::count(sampledSizes(), 102), 0);
  // Whether the new namespace is seen before its device depends on when the host looks.
  EXPECT_THAT(
      saidBy(*host),
      testing::AnyOf(
          ElementsAre(noRed, again),
          ElementsAre(noRed, "sflow-host: Ethernet1 waits for its device far in red", again)));
}

TEST_F(PrivateExport, ADeviceUnderAnotherNameOfItsNamespaceIsRefusedInAPatchAndInTheStateFile) {
  const std::string refused =
      "/interfaces/Ethernet2/device: far in alias is already the device of Ethernet1";
  // The mount gives the same namespace a second name, so the two ports name one device in
  // different words. Comparing the names alone would not find that out.
  shell("touch /run/netns/alias && mount --bind /run/netns/red /run/netns/alias");
  state["interfaces"]["Ethernet1"].update({{"device", "far"}, {"netns", "red"}});
  start();
  EXPECT_EQ(run(R"({"interfaces": {"Ethernet2": {"device": "far", "netns": "alias"}}})"),
            Json({{"error", refused}}));
  quit();

  state["interfaces"]["Ethernet2"].update({{"device", "far"}, {"netns", "alias"}});
  start();
  // The same fault that a running host answers with an error and survives ends a starting one with
  // status 2.
  EXPECT_EQ(host->exitStatus(), 2);
  EXPECT_EQ(host->errors(), "sflow-host: " + refused + "\n");
}

TEST_F(PrivateExport, ADeviceThatIsNotEthernetIsRefusedInAPatchAndInTheStateFile) {
  shell("ip tuntap add dev tun0 mode tun && ip -n red tuntap add dev tun0 mode tun");
  start();
  EXPECT_EQ(run(R"({"interfaces": {"Ethernet1": {"device": "tun0", "netns": "red"}}})"),
            Json({{"error",
                   "/interfaces/Ethernet1/device: tun0 in red is not an Ethernet device: its link "
                   "type is none (raw IP)"}}));
  // The refused patch left the ports as they were, and both are still polled.
  EXPECT_EQ(status()["runIntfForPolling"], Json({"Ethernet1", "Ethernet2"}));
  quit();

  state["interfaces"]["Ethernet2"]["device"] = "tun0";
  start();
  EXPECT_EQ(host->exitStatus(), 2);
  EXPECT_EQ(host->errors(),
            "sflow-host: /interfaces/Ethernet2/device: tun0 is not an Ethernet device: its link "
            "type is none (raw IP)\n");
}

TEST_F(PrivateExport, ADeviceThatComesBackAsATunIsNotReadUntilItIsEthernetAgain) {
  state["interfaces"]["Ethernet1"]["device"] = "near";
  start();
  EXPECT_EQ(status()["sendingSflowDatagrams"], true);
  std::optional<Cable> outbound(std::in_place, "far", "red");
  outbound->send(Frame{.size = 100}.bytes());
  awaitSample(100);

  shell("ip link del near");
  const auto awaitSaid = [&](size_t lines) {
    waitUntil("a notice", [&] { return saidBy(*host).size() == lines; });
  };
  awaitSaid(1);
  {
    // The tun device lasts until the end of this block. Closing its descriptor removes it, which
    // the host has to report as a third notice.
    const Tun tun("near");
    awaitSaid(2);
    for (int packet = 0; packet < 20; ++packet)
      tun.receive(Frame{.size = 101}.ip("10.0.0.1", "10.0.0.2"));
    // The reply shows that the host was still at work after the packets had come, before the
    // device disappears.
    status();
  }
  awaitSaid(3);
  shell(
      "ip link add near type veth peer name far netns red && ip link set near addrgenmode none"
      " && ip -n red link set far addrgenmode none && ip link set near up"
      " && ip -n red link set far up");
  outbound.emplace("far", "red");
  waitUntil("a sample from the new device", [&] {
    outbound->send(Frame{.size = 102}.bytes());
    return std::ranges::count(sampledSizes(), 102) > 0;
  });
  EXPECT_EQ(run("quit"), ok);
  EXPECT_EQ(host->exitStatus(), 0);

  // Size 101 was sent only as raw IP. A sample of any size other than 100 and 102 would mean that
  // a packet was taken for an Ethernet frame.
  EXPECT_THAT(sampledSizes(), Each(testing::AnyOf(100, 102)));
  EXPECT_THAT(saidBy(*host),
              ElementsAre("sflow-host: Ethernet1 waits for its device near",
                          "sflow-host: Ethernet1 does not read its device near, which is not an "
                          "Ethernet device: its link type is none (raw IP)",
                          "sflow-host: Ethernet1 waits for its device near",
                          "sflow-host: Ethernet1 has its device near again"));
}

TEST_F(PrivateExport, PortsDisabledAndEnabledNearTheDescriptorLimitAllReceiveAgain) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers open a descriptor to check a type, and take its lack for a fault";
#endif
  constexpr U32 ports = 100;
  // Room for the ports' sockets and a few more, but not for those on their way to close as well.
  constexpr U32 descriptors = ports + 20;
  devicePortsAre(ports);
  start();
  EXPECT_EQ(status()["sendingSflowDatagrams"], true);
  rlimit limit{};
  ASSERT_EQ(prlimit(host->pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  // The limit is lowered only after the start, when the sockets of all ports are already open, so
  // it bears on opening them again.
  limit.rlim_cur = descriptors;
  ASSERT_EQ(prlimit(host->pid(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);
  for (int round = 0; round < 3; ++round) {
    patch(R"({"sflow": {"enabled": false}})"_json);
    patch(R"({"sflow": {"enabled": true}})"_json);
  }

  const Cable inbound("near");
  constexpr int pollsPerFrame = 50;
  int polls = 0;
  waitUntil("a sample from every port", [&] {
    // One broadcast reaches all ports and can yield 100 samples, so a new one is sent only at
    // every fiftieth try. It has to be repeated, since a port that is still waiting misses it.
    if (polls++ % pollsPerFrame == 0) {
      inbound.send(Frame{.dst = Pexon::EthAddr("ff:ff:ff:ff:ff:ff"), .size = 101}.bytes());
    }
    std::set<U32> sampling;
    for (const FlowSample& sample : flowSamplesOf(received())) sampling.insert(sample.sourceId);
    return sampling.size() == ports;
  });
  EXPECT_EQ(run("quit"), ok);
  EXPECT_EQ(host->exitStatus(), 0);

  // A port that had to wait says so once, and once that it receives again.
  std::map<std::string, std::vector<std::string>> saidOf;
  for (const std::string& line : saidBy(*host)) {
    // "sflow-host: PORT ..."
    const size_t portStart = line.find(' ') + 1;
    const size_t portEnd = line.find(' ', portStart);
    saidOf[line.substr(portStart, portEnd - portStart)].push_back(line.substr(portEnd + 1));
  }
  // Ports that never ran short are not in the map. Which ones have to wait, if any, depends on
  // timing, so only the pair of lines of those that did is checked.
  for (const auto& [port, said] : saidOf) {
    const std::string device = "its device far" + port.substr(std::strlen("Ethernet")) + " in red";
    EXPECT_THAT(said, ElementsAre("waits to open " + device + ": Too many open files",
                                  "has " + device + " again"))
        << port;
  }
}

TEST_F(PrivateExport, ADeviceInAFileThatIsNoNamespaceIsRefusedSayingSo) {
  shell("touch /run/netns/plain");
  // A namespace normally has a device lo, so the message has to blame the file and not a missing
  // device.
  state["interfaces"]["Ethernet1"].update({{"device", "lo"}, {"netns", "plain"}});
  start();
  EXPECT_EQ(host->exitStatus(), 1);
  EXPECT_EQ(host->errors(),
            "sflow-host: /interfaces/Ethernet1/device: cannot open lo in plain: /run/netns/plain "
            "is not a network namespace\n");
}

TEST_F(PrivateExport, ADeviceThatHandsOverMergedFramesIsNamedOnce) {
  // Both ends get an MTU of 1500, so a larger TCP segment handed over by far can only be several
  // frames merged into one.
  shell(
      "ip link set near mtu 1500 && ip -n red link set far mtu 1500"
      " && ip address add 10.9.0.1/24 dev near && ip -n red address add 10.9.0.2/24 dev far");
  state["interfaces"]["Ethernet1"].update({{"device", "far"}, {"netns", "red"}});
  start();
  EXPECT_EQ(status()["sendingSflowDatagrams"], true);

  // The sender's segments cross the pair whole, as large as TCP makes them.
  const std::string notice =
      "sflow-host: Ethernet1 samples merged frames, not frames: its device far handed over ";
  transferOverTcp("10.9.0.2", "red", 1'000'000);
  waitUntil("the notice", [&] { return host->errors().find(notice) != std::string::npos; });
  // More merged frames follow after the notice, and they must not bring it up again.
  transferOverTcp("10.9.0.2", "red", 1'000'000);
  status();
  EXPECT_EQ(run("quit"), ok);
  EXPECT_EQ(host->exitStatus(), 0);

  const std::string errors = host->errors();
  EXPECT_THAT(errors, HasSubstr("'ip netns exec red ethtool -K far gro off lro off'"));
  // The first and the last occurrence coincide, so the notice was given once. The wait above has
  // already made sure that there is one.
  EXPECT_EQ(errors.find(notice), errors.rfind(notice)) << errors;
}

TEST_F(PrivateExport, DevicePortsCostTheHostLittleAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' memory bears no limit";
#endif
  start();
  status();
  // 64 MiB for 100 ports leaves each about 0.64 MiB. Thread stacks of 8 MiB, a usual default,
  // would use it up after eight threads.
  constexpr U64 room = U64{64} << 20;
  const U64 limit = virtualMemoryOf(host->pid()) + room;
  quit();

  // Enough ports that their sockets, all closed at the quit, keep many closing threads busy.
  devicePortsAre(100);
  // The limit is in place from the start of the process, so it covers opening the ports as well as
  // closing them. It is based on the size of a host that ran without these devices.
  launch("prlimit --as=" + std::to_string(limit) + " " + program + " state.json");
  EXPECT_EQ(status()["sendingSflowDatagrams"], true);
  quit();
}

}  // namespace
}  // namespace Testing
