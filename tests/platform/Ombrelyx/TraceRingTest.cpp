#include <gmock/gmock.h>

#include "Ombrelyx/TraceRing.h"
#include "tests/Support/TemporaryDirectory.h"

namespace Ombrelyx {
namespace {

namespace fs = std::filesystem;

struct TraceRing : testing::Test {
  void setUpRing(const fs::path& where, const std::string& name) {
    setenv("OMBRELYXDIR", where.c_str(), 1);
    initialize(name, {1, 1}, nullptr, 0, 24);
  }

  Testing::TemporaryDirectory directory;
};

TEST_F(TraceRing, KeepsTheLatestLinesInAPrivateFileMadeAtTheFirstMessage) {
  setUpRing(directory.path(), "ring%s-%d");
  const std::string name = "ring%s-" + std::to_string(getpid());
  EXPECT_TRUE(fs::is_empty(directory.path()));

  message("first");
  message("second\nline " + std::string(1000, 'x'));
  message("third");
  EXPECT_THAT(directory.read(name),
              testing::MatchesRegex("3 [^\n]* third *\n2 [^\n]* second line x+\n"));
  EXPECT_EQ(fs::file_size(directory.path() / name), 2 * TraceFile::lineLength);
  EXPECT_EQ(fs::status(directory.path() / name).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TraceRing, FollowsNoLinkAndSurvivesAMissingDirectory) {
  fs::create_symlink(directory.write("victim", "precious"), directory.path() / "ring");
  setUpRing(directory.path(), "ring");
  message("overwrite");
  EXPECT_EQ(directory.read("victim"), "precious");

  setUpRing(directory.path() / "missing", "ring");
  message("lost");
  EXPECT_FALSE(fs::exists(theTraceFile->path()));
}

}  // namespace
}  // namespace Ombrelyx
