/*
 * Checks the value types at the edges of what they accept: parsing and printing, the order and
 * rank of interface names, range errors, and which addresses may serve as collector or source. The
 * last case checks that the cursors for reading and writing wire data stay stopped once they have
 * run out of room.
 */
#include <gmock/gmock.h>

#include "Model/Sflow.h"
#include "Pexon/Namespace.h"
#include "Pexon/Wire.h"

namespace Pexon {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using namespace std::string_view_literals;

// The printed value is compared with the input letter by letter, so the good texts must be in the
// form that stringValue() produces.
template <class T>
void expectParsing(std::initializer_list<std::string_view> good,
                   std::initializer_list<std::string_view> bad) {
  for (const auto text : good) EXPECT_EQ(T::parse(text).value_or(T()).stringValue(), text);
  for (const auto text : bad) EXPECT_FALSE(T::parse(text)) << text;
}

TEST(Value, AGoodTextComesBackAndABadOneIsRefused) {
  // The sv suffix keeps the null character inside the last text, nine characters in all; a parser
  // that stops at the null would take it for 1.2.3.4.
  expectParsing<IpAddr>({"192.0.2.1"}, {"", "192.0.2", "192.0.2.256", "::1", "1.2.3.4\0x"sv});
  expectParsing<IpGenAddr>({"2001:db8::1", "10.0.0.1"}, {"2001:db8:::1", "host"});
  // The last bad address has the right length of 17 characters, with a colon where a digit
  // belongs.
  expectParsing<EthAddr>({"02:00:5e:10:00:ff"},
                         {"02:00:5e:10:00", "02-00-5e-10-00-ff", "02:00:5e:10:00:f:"});
  expectParsing<IpAddrWithMask>({"10.0.0.1/24"}, {"10.0.0.1", "10.0.0.1/33", "10.0.0.1/-1"});
  expectParsing<IpGenPrefix>({"0.0.0.0/0", "10.128.0.0/9", "2001:db8::/32", "::1/128"},
                             {"10.128.0.0/8", "2001:db8::/129", "10.0.0.0/"});
  // A name may be valid though its number is no VLAN ID: Vlan5000 parses here, while the range
  // check on VLAN IDs further down stops at 4094.
  expectParsing<IntfId>({"Cpu", "Ethernet0", "Ethernet3/1", "Ethernet3/1/999999", "Port-Channel7",
                         "Vlan5000", "Loopback0", "Management1"},
                        {"Ethernet", "Ethernet01", "Ethernet1/", "Ethernet1/2/3/4", "Vlan1/2",
                         "Ethernet1000000", "Cpu1", "eth0", "7"});
  EXPECT_EQ((Ip6AndPort{Ip6Addr("::1"), 6343}).stringValue(), "[::1]:6343");
}

TEST(Value, InterfacesSortNaturallyAfterTheEmptyId) {
  std::vector<IntfId> ids;
  for (const char* name : {"", "Cpu", "Ethernet2", "Ethernet2/0", "Ethernet2/9/1", "Ethernet2/10",
                           "Ethernet10", "Loopback0", "Management1", "Port-Channel1", "Vlan1"}) {
    ids.emplace_back(name);
  }
  // Looks for a neighbour that is greater or equal, so finding none means strictly ascending
  // order. Compared as text, Ethernet10 would come before Ethernet2.
  EXPECT_EQ(std::ranges::adjacent_find(ids, std::greater_equal()), ids.end());
}

TEST(Value, PortsInARowHaveRanksInARowAndOthersAreFarApart) {
  const auto distance = [](std::string_view one, std::string_view other) {
    const U64 a = IntfId(one).rank();
    const U64 b = IntfId(other).rank();
    // The subtraction is unsigned and wraps, so the smaller result is the distance: for 3 and 5
    // the two are 2^64 - 2 and 2.
    return std::min(a - b, b - a);
  };
  using Names = std::pair<std::string_view, std::string_view>;
  for (const auto& [port, next] :
       {Names{"Ethernet7", "Ethernet8"}, Names{"Ethernet7/1", "Ethernet7/2"},
        Names{"Ethernet7/1/3", "Ethernet7/1/4"}, Names{"Port-Channel9", "Port-Channel10"}}) {
    EXPECT_EQ(IntfId(next).rank(), IntfId(port).rank() + 1) << port;
  }
  // A gap wider than the largest interface number keeps a run of ports from reaching into the
  // ranks of another kind, slot or depth.
  constexpr U64 far = IntfId::maxNumber;
  for (const auto& [one, other] :
       {Names{"Ethernet7", "Port-Channel7"}, Names{"Ethernet7", "Ethernet7/1"},
        Names{"Ethernet7/1", "Ethernet8/1"}, Names{"Ethernet7/1/1", "Ethernet7/2/1"}}) {
    EXPECT_GT(distance(one, other), far) << one << ' ' << other;
  }
}

// The limit itself passes and one more throws: 100 bytes against 101 for a VRF name.
TEST(Value, RangeErrorsNameTheLimit) {
  EXPECT_EQ(L3::VrfName(std::string(100, 'v')).stringValue().size(), 100U);
  EXPECT_THAT([] { return L3::VrfName(std::string(101, 'v')); },
              ThrowsMessage<Vek::RangeException>(StrEq("VrfName::bytes > 100 not allowed")));
  EXPECT_THAT([] { return NamespaceName(std::string(151, 'n')); },
              ThrowsMessage<Vek::RangeException>(StrEq("NamespaceName::bytes > 150 not allowed")));
  EXPECT_THAT([] { return VlanIntfId::vlanId(IntfId("Vlan4095")); },
              ThrowsMessage<Vek::RangeException>(StrEq("VlanIdOrNone::value > 4094 not allowed")));
}

TEST(Value, OnlyUnicastAddressesServeAsCollectorOrSource) {
  const auto usable = [](const char* text) {
    const IpGenAddr address(text);
    return address.isIpv4() ? Sflow::verifyIpAddr(address.v4Addr())
                            : Sflow::verifyIp6Addr(address.v6Addr());
  };
  // fec0::1 lies just beyond the link-local range fe80::/10, whose last block holds febf::1 in the
  // refused list below.
  for (const char* text : {"192.0.2.1", "127.0.0.1", "::1", "2001:db8::1", "fec0::1"}) {
    EXPECT_TRUE(usable(text)) << text;
  }
  for (const char* text : {"0.0.0.0", "224.0.0.1", "239.9.9.9", "255.255.255.255", "::", "ff02::1",
                           "::ffff:10.0.0.1", "fe80::1", "febf::1"}) {
    EXPECT_FALSE(usable(text)) << text;
  }
}

TEST(Wire, RunningOffTheEndStopsTheCursorForGood) {
  std::array<U8, 7> buffer{};
  WireWriter writer(buffer);
  writer.u16(0x0102);
  writer.u32(0x03040506);
  EXPECT_TRUE(writer.ok());
  // Six of the seven bytes are used, so two more do not fit. The single byte written next would
  // fit, but the writer has already stopped and the last byte stays 0.
  writer.u16(0xffff);
  writer.u8(0xff);
  EXPECT_FALSE(writer.ok());
  EXPECT_THAT(buffer, testing::ElementsAre(1, 2, 3, 4, 5, 6, 0));

  WireReader reader(buffer);
  EXPECT_EQ(reader.u32(), 0x01020304U);
  // Three bytes are left for a read of four, which gives 0. The one-byte read after it gives 0 as
  // well, although a byte is there.
  EXPECT_EQ(reader.u32(), 0U);
  EXPECT_EQ(reader.u8(), 0);
  EXPECT_FALSE(reader.ok());
}

}  // namespace
}  // namespace Pexon
