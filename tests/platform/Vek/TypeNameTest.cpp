#include <cstdio>
#include <map>
#include <string>

#include <gmock/gmock.h>

#include "Vek/Entity.h"

namespace {

/// What the program writes, with the allocation of that number failing, or none for 0.
std::string typeNamesFailing(unsigned long allocation, const std::string& countFile = "") {
  std::string command =
      "LD_PRELOAD='" FAIL_ONE_ALLOCATION "' FAIL_ALLOCATION=" + std::to_string(allocation);
  if (!countFile.empty()) command += " ALLOCATIONS_COUNTED_IN='" + countFile + "'";
  std::FILE* program = popen((command + " '" TYPE_NAMES "'").c_str(), "r");
  std::string output;
  char buffer[256];
  for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, program)) > 0;) {
    output.append(buffer, read);
  }
  EXPECT_EQ(pclose(program), 0) << allocation;
  return output;
}

// A name made in place of the real one, such as the mangled name, would fail every comparison
// with the type's name, and a mount would take the type for missing.
TEST(TypeName, IsTheTypesNameOrARaisedLackOfMemoryWhicheverAllocationFails) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an allocator preloaded beside the sanitizers' does not work";
#endif
  const std::string names[] = {Vek::typeName(typeid(Vek::Entity)),
                               Vek::typeName(typeid(std::map<int, Vek::Entity*>))};
  EXPECT_EQ(names[0], "Vek::Entity");
  EXPECT_EQ(names[1],
            "std::map<int, Vek::Entity*, std::less<int>, "
            "std::allocator<std::pair<int const, Vek::Entity*> > >");
  const std::string countFile = testing::TempDir() + "typeNameAllocations";
  ASSERT_EQ(typeNamesFailing(0, countFile), names[0] + '\n' + names[1] + '\n');
  std::FILE* count = std::fopen(countFile.c_str(), "r");
  ASSERT_NE(count, nullptr);
  unsigned long allocations = 0;
  ASSERT_EQ(std::fscanf(count, "%lu", &allocations), 1);
  std::fclose(count);
  ASSERT_GT(allocations, 0U);

  const std::string lacking = "out of memory\n";
  const std::string each[] = {names[0] + '\n', names[1] + '\n'};
  const std::string answers[] = {each[0] + each[1], lacking + each[1], each[0] + lacking,
                                 lacking + lacking};
  for (unsigned long failing = 1; failing <= allocations; ++failing) {
    EXPECT_THAT(typeNamesFailing(failing), testing::AnyOfArray(answers)) << failing;
  }
}

}  // namespace
