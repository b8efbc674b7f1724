/*
 * Applies the same random insertions and removals to a prefix map and to a std::map, and compares
 * longest-prefix matches with a plain search through all entries. The map first grows, with
 * removals mixed in, and is then drained to nothing, for IPv4 and IPv6 alike. The generator has a
 * fixed seed, so a failure can be repeated.
 */
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "Pexon/PrefixMap.h"

namespace Pexon {
namespace {

/// A prefix map beside a plain map of the same contents.
template <class Addr>
struct PrefixMapTest : testing::Test {
  using Prefix = BasicPrefix<Addr>;

  /// Few bits are set, so that prefixes nest and crowd at every depth.
  Addr randomAddress() {
    typename Addr::Bytes bytes{};
    for (auto bits = random() % 4; bits > 0; --bits) {
      // Bits count from the most significant one of the first byte: bit 10 is 0x20 in byte 1.
      const size_t bit = random() % Addr::bits;
      bytes[bit / 8] |= static_cast<U8>(0x80 >> bit % 8);
    }
    // Half of the addresses get a random last byte, which replaces any bits set there, so that
    // long prefixes differ too.
    if (random() % 2 == 0) bytes.back() = static_cast<U8>(random());
    return Addr(bytes);
  }

  // A prefix of length 0 compares no bits and so covers every address.
  static bool covers(const Prefix& prefix, const Addr& address) {
    for (size_t bit = 0; bit < prefix.length(); ++bit) {
      const int difference = prefix.address().bytes()[bit / 8] ^ address.bytes()[bit / 8];
      if ((difference & 0x80 >> bit % 8) != 0) return false;
    }
    return true;
  }

  void expectLinearSearchAgrees(const Addr& address) {
    std::optional<std::pair<Prefix, U32>> longest;
    for (const auto& item : plain) {
      if (longest && item.first.length() < longest->first.length()) continue;
      if (covers(item.first, address)) longest = item;
    }
    const auto* match = map.longestMatch(address);
    // The address stands between two random ones, so a batch lookup that mixes up its entries is
    // noticed. It must return the very entry that the single lookup found.
    const std::array batch{randomAddress(), address, randomAddress()};
    EXPECT_EQ(map.longestMatches(batch, batch.size())[1], match) << address;
    ASSERT_EQ(match != nullptr, longest.has_value()) << address;
    if (!match) return;
    EXPECT_EQ(std::pair(match->prefix, match->value), *longest) << address;
    EXPECT_EQ(map.find(match->prefix), &match->value);
  }

  // The prefix is a copy and stays usable after its entry is gone. It need not be held, in which
  // case both erasures change nothing. Searching at its own address checks that the next shorter
  // prefix takes over.
  void remove(Prefix prefix) {
    map.erase(prefix);
    plain.erase(prefix);
    EXPECT_EQ(map.find(prefix), nullptr);
    expectLinearSearchAgrees(prefix.address());
  }
  // The plain map must not be empty, or the modulo divides by zero.
  Prefix anyHeld() { return std::next(plain.begin(), random() % plain.size())->first; }

  std::mt19937 random{7};
  PrefixMap<Addr, U32> map;
  std::map<Prefix, U32> plain;
};

using Families = testing::Types<IpAddr, Ip6Addr>;
TYPED_TEST_SUITE(PrefixMapTest, Families, );

TYPED_TEST(PrefixMapTest, AgreesWithALinearSearchWhileItGrowsAndShrinks) {
  const auto randomPrefix = [this] {
    // Both ends are included: for IPv4 the lengths run from 0 to 32.
    const auto length = static_cast<U8>(this->random() % (TypeParam::bits + 1));
    return BasicPrefix<TypeParam>(this->randomAddress(), length);
  };
  // Of 1200 rounds, 75 remove an entry that is held and 75 a random prefix that mostly is not, so
  // the map keeps growing.
  for (U32 value = 0; value < 1200; ++value) {
    const auto prefix = randomPrefix();
    this->map.set(prefix, value);
    this->plain[prefix] = value;
    if (value % 4 == 0) this->expectLinearSearchAgrees(this->randomAddress());
    if (value % 16 == 0) this->remove(this->anyHeld());
    if (value % 16 == 1) this->remove(randomPrefix());
  }
  while (!this->plain.empty()) this->remove(this->anyHeld());
  EXPECT_TRUE(this->map.empty());
}

}  // namespace
}  // namespace Pexon
