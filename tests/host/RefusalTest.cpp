/*
 * Checks that a patch or state file which the switch cannot take is refused with an exact message
 * and changes neither the state nor the models. The fixture starts from a small network whose
 * parts refer to one another, and the tests hand it JSON that is wrong in one respect, from a
 * value's type to a reference left without its target. Most cases go through refusal(), which
 * compares state and models around the patch, so that many can run in turn on one host. Accepted
 * patches beside them mark where the ranges end. The tests of devices in several namespaces skip
 * themselves without a private network.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>

#include "tests/Support/PrivateNetwork.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/host/ModelText.h"

namespace Host {
namespace {

using namespace std::string_literals;
using testing::EndsWith;
using testing::StartsWith;
using testing::ThrowsMessage;

// The starting state holds the references that later cases try to break: a member port's lag, a
// MAC table entry, a virtual MAC, an interface's VRF and a route's path. A patch is merged into
// it, so a case names only the keys that it changes.
struct Refused : testing::Test {
  Refused() {
    host.patch(R"({
      "interfaces": {"Ethernet1": {"ifIndex": 1}, "Ethernet2": {"ifIndex": 2, "lag": "Port-Channel1"},
                     "Port-Channel1": {"ifIndex": 101}, "Vlan10": {"vrf": "red"}, "Vlan20": {}},
      "bridging": {"macTable": {"10": {"02:00:00:00:00:0a": "Ethernet1"}},
                   "vrrpVirtualMacs": {"Vlan20": ["00:00:5e:00:01:01"]}},
      "vrfs": {"red": {"netns": "red",
                       "routes": {"10.0.0.0/8": [{"address": "10.0.0.2", "interface": "Vlan10"}]}}}})");
  }

  /// The message, once it is sure that nothing has changed.
  std::string refusal(const std::string& json) {
    // A copy, because host.state() after the patch shows whatever the patch left there.
    const State state = host.state();
    const std::string models = Testing::modelText(host.models(), {"10.0.0.1"});
    // Stays as it is if nothing is thrown, so a patch taken by mistake fails the caller's
    // comparison and shows why.
    std::string message = "accepted";
    try {
      host.patch(json);
    } catch (const Refusal& refused) {
      // Only a Refusal counts. An exception of another type leaves this function and fails the
      // test.
      message = refused.what();
    }
    // Expectations rather than assertions, which could not be used in a function that returns a
    // value; the message tells which case went wrong.
    EXPECT_TRUE(host.state() == state) << message;
    EXPECT_EQ(Testing::modelText(host.models(), {"10.0.0.1"}), models) << message;
    return message;
  }

  // Runs each pair of patch and whole expected message on the same host. The cases do not depend
  // on their order as long as each is refused; one that was accepted would also change the ground
  // for those after it.
  void expectAll(const std::vector<std::pair<std::string, std::string>>& cases) {
    for (const auto& [json, message] : cases) EXPECT_EQ(refusal(json), message);
  }

  // GoogleTest makes a new fixture for each test, so what one test gets accepted never reaches
  // another.
  Switch host;
};

// The keys are pasted in as JSON text, so a case can hold numbers that no C++ integer could carry,
// such as 99999999999999999999.
std::string port(const std::string& keys) {
  return R"({"interfaces": {"Ethernet1": {)" + keys + "}}}";
}

std::string route(const std::string& prefix, const std::string& paths) {
  return R"({"vrfs": {"red": {"routes": {"9.0.0.0/8": [], ")" + prefix + "\": " + paths + "}}}}";
}

// The path itself is valid, with an address of the prefix's family and an interface that exists,
// so only the given BGP keys can be at fault.
std::string bgp(const std::string& keys) {
  return route("0.0.0.0/0",
               R"([{"address": "1.1.1.1", "interface": "Vlan10", "bgp": {)" + keys + "}}]");
}

// Values that are wrong by themselves, whatever else the state holds. A message starts with the
// place in the document, list positions counted from 0, and then tells the value and the range.
// Null removes a key, so a null ifIndex is reported as missing and not as a wrong type.
TEST_F(Refused, WrongKeysTypesAndRanges) {
  const std::string ethernet1 = "/interfaces/Ethernet1/";
  const std::string path = "/vrfs/red/routes/0.0.0.0/0/0";
  // Several numbers lie just past a power of two, where a careless narrowing would make them
  // valid: 4294967297 cut to 32 bits is 1, and 4294967296 is 0.
  expectAll({
      {"null", "null is not an object"},
      {R"({"sflow": []})", "/sflow: an array is not an object"},
      {R"({"sflow": {"enabled": true, "sampleRate": -1}})",
       "/sflow/sampleRate: -1 is not a sample rate (0 to 4294967295)"},
      {R"({"sflow": {"pollingInterval": 1e300}})",
       "/sflow/pollingInterval: 1e+300 is not a whole number of seconds (0 to 4294967295)"},
      {R"({"sflow": {"pollingInterval": 0.5}})",
       "/sflow/pollingInterval: 0.5 is not a whole number of seconds (0 to 4294967295)"},
      {R"({"sflow": {"pollingInterval": 30.25}})",
       "/sflow/pollingInterval: 30.25 is not a whole number of seconds (0 to 4294967295)"},
      {R"({"sflow": {"vrfs": {"blue": {"collector": null}}}})",
       "/sflow/vrfs/blue/collector: is not a known key (switchIpAddr, srcIntfName, collectors)"},
      {R"({"sflow": {"vrfs": {"blue": {"collectors": {"a\u0000\n": 1}}}}})",
       R"(/sflow/vrfs/blue/collectors/a\u0000\n: "a\u0000\n" is not a host name or address (1 to 255 printable bytes))"},
      {port(R"("nativeVlan": 5000)"), ethernet1 + "nativeVlan: 5000 is not a VLAN id (1 to 4094)"},
      {port(R"("vlans": [1, 2.5])"), ethernet1 + "vlans/1: 2.5 is not a VLAN id (1 to 4094)"},
      {port(R"("ifIndex": 99999999999999999999)"),
       ethernet1 + "ifIndex: 1e+20 is not an ifIndex (1 to 16777215)"},
      {port(R"("ifIndex": null)"), ethernet1 + "ifIndex: is required of a port"},
      {port(R"("blocked": 1)"), ethernet1 + "blocked: 1 is not true or false"},
      {port(R"("framing": "soft")"),
       ethernet1 + R"(framing: "soft" is not a framing (plain or hardware))"},
      {port(R"("netns": "../x")"),
       ethernet1 + R"(netns: "../x" is not the name of a file in /run/netns)"},
      {port(R"("lag": "Ethernet2")"), ethernet1 + R"(lag: "Ethernet2" is not a Port-Channel)"},
      {port(R"("counters": {"inOctets": 1, "inUcastPkts": 4294967297})"),
       ethernet1 + "counters/inUcastPkts: 4294967297 is not a count (0 to 4294967295)"},
      {port(R"("counters": {"outOctets": 9223372036854775808})"),
       ethernet1 + "counters/outOctets: 9223372036854775808 is not a count of octets sent (0 to "
                   "9223372036854775807)"},
      {R"({"interfaces": {"Ethernet2": {"lacp": {"lacpdusTx": 4294967296}}}})",
       "/interfaces/Ethernet2/lacp/lacpdusTx: 4294967296 is not a count (0 to 4294967295)"},
      {R"({"interfaces": {"Vlan10": {"ifIndex": 5}}})",
       "/interfaces/Vlan10/ifIndex: is not a known key (ipv4, ipv6, vrf)"},
      {R"({"interfaces": {"Vlan4095": {}}})",
       R"(/interfaces/Vlan4095: "Vlan4095" is not a VLAN interface (Vlan1 to Vlan4094))"},
      {R"({"bridging": {"macTable": {"0": {}}}})",
       R"(/bridging/macTable/0: "0" is not a VLAN id (1 to 4094))"},
      {R"({"redundancy": {"switchoverStage": {"CriticalService": true}}})",
       R"(/redundancy/switchoverStage/CriticalService: "CriticalService" is not a switchover stage (CriticalServices))"},
      {R"({"vrfs": {"blue": {}}})", "/vrfs/blue/netns: is required of every VRF but default"},
      {R"({"vrfs": {"default": {"netns": "x"}}})", "/vrfs/default/netns: the default VRF has none"},
      {R"({"vrfs": {"red": {"routes": [1]}}})", "/vrfs/red/routes: an array is not an object"},
      {route("1.0.0.1/8", "[]"),
       R"(/vrfs/red/routes/1.0.0.1/8: "1.0.0.1/8" is not an IPv4 or IPv6 prefix (no bits set beyond its length))"},
      {route("0.0.0.0/0", R"([{"address": "::1", "interface": "Vlan10"}])"),
       path + "/address: an address of the prefix's family is required"},
      {route("0.0.0.0/0", R"([{"address": "1.1.1.1"}])"),
       path + "/interface: is required of a path"},
      {bgp(R"("asPath": [1, [2, [3]]])"),
       path + "/bgp/asPath/1/1: an array is not an AS number (0 to 4294967295)"},
      {bgp(R"("asPath": [[]])"),
       path + "/bgp/asPath/0: an AS set or sequence holds 1 to 65535 AS numbers"},
      {bgp(R"("communities": ["100"])"),
       path + R"(/bgp/communities/0: "100" is not a community (0:0 to 65535:65535))"},
  });
  // The greatest values of both counters are taken: 2^64 - 1 octets received but 2^63 - 1 sent,
  // one less than the 9223372036854775808 refused above.
  host.patch(
      port(R"("counters": {"inOctets": 18446744073709551615, "outOctets": 9223372036854775807})"));
  const CounterState& counters = host.state().interfaces.at(Pexon::IntfId("Ethernet1")).counters;
  // Equality to the last digit shows that the number never passed through a double, which would
  // round 2^64 - 1 up to 2^64.
  EXPECT_EQ(counters.inOctets, 18446744073709551615U);
  EXPECT_EQ(counters.outOctets, 9223372036854775807U);
}

// A collector's key is sorted into four outcomes here: an address that is refused, another
// spelling of such an address, text that is neither address nor name, and a key that is taken.
TEST_F(Refused, CollectorAddressesThatTheAgentNeverSendsTo) {
  // The port is valid, so the key alone decides.
  const auto collector = [](const std::string& key) {
    return R"({"sflow": {"vrfs": {"default": {"collectors": {")" + key + R"(": 6343}}}}})";
  };
  const std::string unused =
      "an address that the agent sends to (not all zeros, in 0.0.0.0/8, broadcast, multicast, "
      "IPv4-mapped or link-local)";
  for (const char* address : {"0.0.0.0", "0.0.0.1", "0.255.255.255", "255.255.255.255", "224.0.0.1",
                              "::", "ff02::1", "::ffff:10.0.0.1", "fe80::1"}) {
    EXPECT_EQ(refusal(collector(address)), "/sflow/vrfs/default/collectors/" +
                                               std::string(address) + ": \"" + address +
                                               "\" is not " + unused);
  }
  // The resolver takes these for addresses without a lookup, and a trailing dot changes no name.
  const std::pair<const char*, const char*> otherSpellings[] = {
      {"fe80::1%lo", "fe80::1"},
      {"FE80::1%999", "fe80::1"},
      {"ff02::1%lo.", "ff02::1"},
      {"255.255.255.255.", "255.255.255.255"},
      {"4294967295", "255.255.255.255"},
      {"0", "0.0.0.0"},
      {"0.0.", "0.0.0.0"},
      {"1", "0.0.0.1"},
      {"0xe0000001", "224.0.0.1"},
      {"224.1", "224.0.0.1"},
      {"::ffff:0a00:1%1", "::ffff:10.0.0.1"},
  };
  for (const auto& [spelling, address] : otherSpellings) {
    EXPECT_EQ(refusal(collector(spelling)), "/sflow/vrfs/default/collectors/" +
                                                std::string(spelling) + ": \"" + spelling +
                                                "\" means " + address + ", which is not " + unused);
  }
  // Neither an address nor a name, these would never resolve.
  const std::string notAName =
      "is not a host name or address (a name holds only letters, digits, "
      "'-', '_' and '.')";
  // The number of a zone has 32 bits: 4294967296 is refused here, while 4294967295 is taken below.
  const std::string namedZone =
      "is not a host name or address (only a link-local address takes a link's name as its zone; "
      "any other takes the link's number)";
  // One trailing dot is allowed and ends the name, so it is the second dot of "example.." that
  // makes an empty label.
  const std::string badLabel =
      "is not a host name or address (a name's labels between dots are not empty, and neither "
      "start nor end with '-')";
  // The pairs hold references to the problem strings above, which therefore have to be declared
  // first and outlive the array.
  const std::pair<const char*, const std::string&> neither[] = {
      {"[::1]", notAName},
      {"127.0.0.1%lo", notAName},
      {" 127.0.0.1", notAName},
      {"127.0.0.1 x", notAName},
      {"0.0.0.0 and more", notAName},
      {"::1%lo", namedZone},
      {"2001:db8::1%eth0.", namedZone},
      {"::1%4294967296", namedZone},
      {"a..b", badLabel},
      {".example", badLabel},
      {".", badLabel},
      {"example..", badLabel},
      {"-bad", badLabel},
      {"bad-.example", badLabel},
      {"one.-bad.example.", badLabel},
  };
  for (const auto& [key, problem] : neither) {
    EXPECT_EQ(refusal(collector(key)), "/sflow/vrfs/default/collectors/" + std::string(key) +
                                           ": \"" + key + "\" " + problem);
  }
  // The resolver asks for no name over 253 bytes besides a trailing dot, nor a label over 63.
  const std::string label63(63, 'a');
  // Three labels of 63 bytes, three dots and a last label of 61 make 189 + 3 + 61 = 253 bytes. The
  // last label has room for two more bytes, so the name can grow too long while its labels stay
  // within their limit.
  const std::string name253 = label63 + '.' + label63 + '.' + label63 + '.' + std::string(61, 'a');
  const std::string tooLong =
      "is not a host name or address (a name has at most 253 bytes besides a trailing dot, and 63 "
      "between dots)";
  // The first two have a label of 64 bytes, the others a name of 254 or 255 bytes without its
  // trailing dot. None is longer than 255 bytes in all, so the general limit on a key's length is
  // not what refuses them.
  for (const std::string& key :
       {label63 + "a", label63 + "a.example", name253 + "a", name253 + "ab", name253 + "a."}) {
    EXPECT_THAT(refusal(collector(key)), EndsWith(" " + tooLong)) << key;
  }
  // The longest label and name that are allowed. The state keeps the key as it was written, so the
  // name with a trailing dot is found with its dot.
  for (const std::string& used : {label63, name253, name253 + '.'}) {
    host.patch(collector(used));
    EXPECT_TRUE(host.state().sflow.vrfs.at("default").collectors.contains(used)) << used;
  }
  // Near misses of the rules above: short and hexadecimal spellings of a usable address, a zone
  // given by number, a name that begins like a link-local address, and one with bytes beyond
  // ASCII.
  for (const char* used : {"127.1", "0x7f000001", "127.0.0.1.", "1.0.0.1", "2001:db8::1%1",
                           "::1%4294967295", "localhost", "fe80.example.", "_sflow.example",
                           "коллектор.example", "a-b.c-d", "1-2.example", "x"}) {
    host.patch(collector(used));
    EXPECT_TRUE(host.state().sflow.vrfs.at("default").collectors.contains(used)) << used;
  }
}

// Each value here is valid by itself, and the conflict appears only in the state that the patch
// would make. If the patch writes a reference to something that is not there, the message points
// at the reference; if it only removes the target of an existing one, the message points at the
// target and names what still refers to it.
TEST_F(Refused, PartsThatDoNotFitTogether) {
  expectAll({
      {R"({"interfaces": {"Ethernet2": {"device": "lo"}}})",
       "/interfaces/Ethernet2/device: a member of Port-Channel1 has none; the Port-Channel takes it"},
      {port(R"("ifIndex": 2)"),
       "/interfaces/Ethernet1/ifIndex: 2 is already the ifIndex of Ethernet2"},
      {R"({"interfaces": {"Ethernet3/1": {"ifIndex": 9}, "Ethernet3/2": {"ifIndex": 9}}})",
       "/interfaces/Ethernet3/2/ifIndex: 9 is already the ifIndex of Ethernet3/1"},
      {R"({"interfaces": {"Ethernet3": {"ifIndex": 3, "device": "lo", "netns": "red"},
                          "Ethernet4": {"ifIndex": 4, "device": "lo", "netns": "red"}}})",
       "/interfaces/Ethernet4/device: lo in red is already the device of Ethernet3"},
      {port(R"("lag": "Port-Channel9")"),
       "/interfaces/Ethernet1/lag: Port-Channel9 is not an interface that the state holds"},
      {port(R"("vrf": "blue")"),
       "/interfaces/Ethernet1/vrf: blue is not a VRF that the state holds"},
      {route("::/0", R"([{"address": "::1", "interface": "Vlan9"}])"),
       "/vrfs/red/routes/::/0/0/interface: Vlan9 is not an interface that the state holds"},
      {R"({"bridging": {"macTable": {"1": {"02:00:00:00:00:01": "Ethernet2"}}}, "interfaces": {"Ethernet2": null}})",
       "/bridging/macTable/1/02:00:00:00:00:01: Ethernet2 is not an interface that the state holds"},
      {R"({"interfaces": {"Port-Channel1": null}})",
       "/interfaces/Port-Channel1: cannot be removed while a member port refers to it"},
      {R"({"interfaces": null})",
       "/interfaces/Ethernet1: cannot be removed while macTable refers to it"},
      {R"({"interfaces": {"Vlan10": null}})",
       "/interfaces/Vlan10: cannot be removed while a route refers to it"},
      {R"({"interfaces": {"Vlan20": null}})",
       "/interfaces/Vlan20: cannot be removed while vrrpVirtualMacs refers to it"},
      {R"({"vrfs": null})", "/vrfs/red: cannot be removed while Vlan10 belongs to it"},
  });
  // Removing interfaces or vrfs alone was refused just above. Together with bridging they go in
  // one patch, because references are judged in the result and not after each part. Nothing but a
  // default state may remain.
  host.patch(R"({"interfaces": null, "bridging": null, "vrfs": null})");
  EXPECT_TRUE(host.state() == State());
}

// Whatever the input's size or bytes, the refusal has to stay short and printable, since it may
// quote parts of that input.
TEST_F(Refused, HostileInputGetsOneShortLine) {
  // A million digits serve as a string, a number, a key and a VRF name in turn.
  const std::string huge(1'000'000, '9');
  // Where a NUL matters, the s suffix keeps it in the string; a plain literal converted to
  // std::string would end there, and the case would be a valid empty object.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not valid JSON: parse error at line 1, column 1"},
      {"{} {}", "not valid JSON"},
      {"{}\0{"s, "not valid JSON: a NUL follows the value"},
      {"{\"\xff\xfe\": 1}", "not valid JSON"},
      {R"({"a": ")" + huge, "not valid JSON"},
      {R"({"a": )" + huge + "}", "not valid JSON: number overflow"},
      {R"({")" + huge + R"(": 1})", "/999"},
      {R"({"vrfs": {")" + huge + R"(": {"routes": {"::/0": []}}}})", "/vrfs/999"},
      {R"({"sflow": {}, "sflow": {}})", "/sflow: is given twice"},
      {std::string(1'000'000, '['), "/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0: is nested too deeply"},
  };
  const auto isPrintable = [](char c) { return c >= ' ' && c <= '~'; };
  for (const auto& [json, start] : cases) {
    const std::string message = refusal(json);
    EXPECT_THAT(message, StartsWith(start));
    // The quoted part must have been cut, as several inputs are a million bytes long.
    EXPECT_LT(message.size(), 500U);
    // The range leaves out line breaks and other control characters, so the message is sure to be
    // one line.
    EXPECT_TRUE(std::ranges::all_of(message, isPrintable)) << message;
  }
}

TEST_F(Refused, DeviceThatCannotBeOpened) {
  // The native VLAN is valid and comes in the same patch, so refusal() would notice if it were
  // kept although the device failed to open.
  const std::string json = port(R"("device": "absent0", "nativeVlan": 7)");
  // Only the start is compared; the system's reason follows.
  EXPECT_THAT(refusal(json), StartsWith("/interfaces/Ethernet1/device: cannot open absent0: "));
  // The refused patch changed nothing, so it fails again in the same way. This time the exact type
  // is checked, which refusal() cannot tell from any other Refusal.
  EXPECT_THROW(host.patch(json), DeviceRefusal);
}

TEST_F(Refused, ADeviceThatAnotherPortHasInItsNamespace) {
  // Has to come before the commands below, which would otherwise change the network namespaces of
  // the machine itself.
  if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
  Testing::shell("ip netns add red");
  host.patch(port(R"("device": "lo")"));
  // The object is left open, so that a case can either close it or add the namespace first.
  const std::string ethernet3 = R"("Ethernet3": {"ifIndex": 3, "device": "lo")";
  const std::string inRed = R"(, "netns": "red"})";
  // In the second case the patch touches Ethernet1 too, yet the port that newly asks for the
  // device is the one refused.
  expectAll({
      {"{\"interfaces\": {" + ethernet3 + "}}}",
       "/interfaces/Ethernet3/device: lo is already the device of Ethernet1"},
      {R"({"interfaces": {"Ethernet1": {"speed": 1}, "Port-Channel1": {"device": "lo"}}})",
       "/interfaces/Port-Channel1/device: lo is already the device of Ethernet1"},
  });
  // In another namespace it is another device, and one that a port lets go is free.
  host.patch("{\"interfaces\": {" + ethernet3 + inRed + "}}");
  // Ethernet1 gives up lo and Ethernet4 takes it in a single patch, so the check must not count a
  // device that the same patch releases.
  host.patch(R"({"interfaces": {"Ethernet1": {"device": null},
                                 "Ethernet4": {"ifIndex": 4, "device": "lo"}}})");
  EXPECT_EQ(host.state().interfaces.at(Pexon::IntfId("Ethernet4")).device, "lo");
}

// Two names in /run/netns can lead to one namespace, so comparing names is not enough to find a
// device that is taken.
TEST_F(Refused, ADeviceThatAnotherPortHasUnderAnotherNameOfItsNamespace) {
  if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
  // A bind mount needs an existing file to cover, hence the touch. Afterwards alias is the same
  // namespace as red, and self is the one that the test runs in.
  Testing::shell(
      "ip netns add red && touch /run/netns/alias /run/netns/self"
      " && mount --bind /run/netns/red /run/netns/alias"
      " && mount --bind /proc/self/ns/net /run/netns/self");
  host.patch(R"({"interfaces": {"Ethernet1": {"device": "lo"},
                                 "Ethernet3": {"ifIndex": 3, "device": "lo", "netns": "red"}}})");
  // Asks for lo on a port that is still free, under whichever namespace name is given.
  const auto second = [](const std::string& netns) {
    return R"({"interfaces": {"Ethernet4": {"ifIndex": 4, "device": "lo", "netns": ")" + netns +
           R"("}}})";
  };
  expectAll({
      {second("alias"),
       "/interfaces/Ethernet4/device: lo in alias is already the device of Ethernet3"},
      {second("self"),
       "/interfaces/Ethernet4/device: lo in self is already the device of Ethernet1"},
      {R"({"interfaces": {"Ethernet4": {"ifIndex": 4, "device": "lo", "netns": "alias"},
                          "Ethernet5": {"ifIndex": 5, "device": "lo", "netns": "red"}}})",
       "/interfaces/Ethernet5/device: lo in red is already the device of Ethernet4"},
  });
  // A state file is read as a patch of the default state.
  const Testing::TemporaryDirectory directory;
  const std::string file = directory.write(
      "state.json", R"({"interfaces": {"Ethernet1": {"ifIndex": 1, "device": "lo", "netns": "self"},
                                       "Ethernet2": {"ifIndex": 2, "device": "lo"}}})");
  // A new Switch has no ports yet, so the clash lies within the file: self and no netns at all
  // mean the same namespace.
  EXPECT_THAT([&] { Switch().load(file); },
              ThrowsMessage<Refusal>(
                  "/interfaces/Ethernet2/device: lo is already the device of Ethernet1"));
  // Under its other name, the port keeps its device.
  host.patch(R"({"interfaces": {"Ethernet3": {"netns": "alias"}}})");
}

TEST_F(Refused, FileThatCannotBeRead) {
  const Testing::TemporaryDirectory directory;
  const std::string path = directory.path();
  const std::string fifo = path + "/fifo";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a load
  // that did so would hang instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), S_IRWXU), 0);
  // A directory, a FIFO and a character device exist and yet are not regular files.
  for (const std::string& notRegular : {path, fifo, std::string("/dev/null")}) {
    EXPECT_THAT([&] { host.load(notRegular); },
                ThrowsMessage<Refusal>("cannot read " + notRegular + ": not a regular file"));
  }
  EXPECT_THAT([&] { host.load(path + "/a"); },
              ThrowsMessage<Refusal>("cannot read " + path + "/a: No such file or directory"));
  // A line and column are found only with the file's name.
  EXPECT_THAT(
      [&] { host.load(directory.write("cut", R"({"sflow": )")); },
      ThrowsMessage<Refusal>(StartsWith(path + "/cut: not valid JSON: parse error at line 1, "
                                               "column 11")));
  EXPECT_THAT([&] { host.load(directory.write("nul", "{}\0"s)); },
              ThrowsMessage<Refusal>(path + "/nul: not valid JSON: a NUL follows the value"));
  // A fault in the content is told by its place in the document, without the file's name.
  EXPECT_THAT(
      [&] { host.load(directory.write("half", R"({"sflow": {"pollingInterval": 0.5}})")); },
      ThrowsMessage<Refusal>(
          "/sflow/pollingInterval: 0.5 is not a whole number of seconds (0 to 4294967295)"));
  // The form of a number does not matter if its value is whole: 1e3 is taken as 1000, where 0.5
  // was refused. The line break after the value does no harm either, unlike a NUL.
  host.load(directory.write("a", "{\"sflow\": {\"sampleRate\": 1e3}}\n"));
  EXPECT_EQ(host.models().config->sampleRate(), 1000U);
}

}  // namespace
}  // namespace Host
