#include <random>

#include <gmock/gmock.h>

#include "Vek/Collection.h"

namespace {

TEST(Collection, AWalkSurvivesChangesAndResumesAfterAKey) {
  Vek::Collection<int, bool> collection;
  for (const int key : {10, 20, 30, 40}) collection.set(key, true);
  std::vector<int> visited;
  for (const int key : collection.keys()) {
    visited.push_back(key);
    if (key != 20) continue;
    collection.take(20);
    collection.take(30);
    collection.set(5, true);
    collection.set(25, true);
  }
  EXPECT_THAT(visited, testing::ElementsAre(10, 20, 25, 40));
  EXPECT_EQ(collection.keyFrom(25), 25);
  EXPECT_EQ(collection.keyFrom(30), 40);
  EXPECT_EQ(collection.keyAfter(40), std::nullopt);
}

/// The entries' memory is used again as they come and go, and handed back whenever the collection
/// is empty: no entry may lose its value to another's.
TEST(Collection, AgreesWithAnOrderedMapThroughRandomChangesAndEmptying) {
  constexpr U32 keys = 300;
  std::mt19937 random(2);
  Vek::Collection<U32, std::string> collection;
  std::map<U32, std::string> expected;
  for (int round = 0; round < 2; ++round) {
    for (U32 step = 0; step < 3000; ++step) {
      const U32 key = static_cast<U32>(random() % keys);
      if (random() % 3000 > step) {
        const std::string value = "a value long enough to be on the heap " + std::to_string(step);
        collection.set(key, value);
        expected[key] = value;
      } else {
        ASSERT_EQ(collection.take(key).has_value(), expected.erase(key) == 1);
      }
    }
    ASSERT_THAT(collection.items(), testing::ElementsAreArray(expected));
    for (const U32 key : collection.keys()) collection.take(key);
    expected.clear();
    ASSERT_TRUE(collection.empty());
  }
}

/// A key with a rank, as a port's: three kinds, each numbered in a row, so that runs of neighbours
/// meet in the slots and are cut apart again by removals. A small map hashes it as any other key.
struct Ranked {
  U32 number;
  U64 rank() const {
    constexpr U32 kinds = 3;
    constexpr U64 kindDistance = 1'000'003;
    return number % kinds * kindDistance + number / kinds;
  }
  auto operator<=>(const Ranked&) const = default;
};

}  // namespace

template <>
struct std::hash<Ranked> {
  size_t operator()(const Ranked& key) const { return key.number; }
};

namespace {

template <class Key>
class HashMap : public testing::Test {};
using Keys = testing::Types<U32, Ranked>;
TYPED_TEST_SUITE(HashMap, Keys);

TYPED_TEST(HashMap, AgreesWithAnOrderedMapThroughRandomChanges) {
  constexpr U32 keys = 300;
  std::mt19937 random(1);
  Vek::HashMap<TypeParam, U32> hashed;
  std::map<TypeParam, U32> expected;
  for (U32 step = 0; step < 3000; ++step) {
    const TypeParam key{static_cast<U32>(random() % keys)};
    if (random() % 3000 > step) {
      hashed[key] = expected[key] = step;
    } else {
      ASSERT_EQ(hashed.erase(key), expected.erase(key) == 1);
    }
    ASSERT_EQ(hashed.size(), expected.size());
    for (const auto& [present, value] : expected) {
      ASSERT_TRUE(hashed.find(present) && *hashed.find(present) == value);
    }
  }
}

}  // namespace
