/*
 * Sends text through one pipe, read by a line reader and in some tests written by a line writer,
 * and compares the lines that arrive with those that went in. The reader's callback stores a line
 * and then requests the next, so one first request keeps the reading going. Reader and tests share
 * a thread, so input is taken only while the simulated system is advanced. Tests of scarce memory
 * set an allocation rule that is true for an allocation that shall fail, and lift it before they
 * compare.
 */
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <gmock/gmock.h>

#include "host/LineReader.h"
#include "host/LineWriter.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/SimulatedSystem.h"
#include "tests/Support/TemporaryDirectory.h"

namespace Host {
namespace {

using testing::ElementsAre;

class LinesTest : public testing::Test {
 protected:
  LinesTest() {
    std::array<int, 2> ends{};
    // ASSERT_EQ returns from its function, which a constructor does not allow, so a failure here
    // is only recorded.
    EXPECT_EQ(pipe(ends.data()), 0);
    readEnd = Vek::Descriptor(ends[0]);
    writeEnd = Vek::Descriptor(ends[1]);
  }

  void readLinesFrom(const Vek::Descriptor& input) {
    // The callback goes through the member that is being filled here, so it may run only once
    // emplace has returned; the first request therefore comes after. The reader gets the bare
    // descriptor number, so the owner of the input must outlive the reading: a temporary one lasts
    // just until this call ends.
    reader.emplace(input.get(), [this](const LineReader::Line& line) {
      lines.emplace_back(textOf(line));
      reader->requestLine();
    });
    reader->requestLine();
    system.advance(0);
  }

  /// Writes the text a pipeful at a time, and has the reader take each.
  void send(std::string_view text) {
    // A Linux pipe holds 64 KiB by default. A larger write to this blocking end would wait for a
    // reader that cannot run before the write returns. A text of 200,000 bytes goes as three full
    // pieces and one of 3,392.
    constexpr size_t pipeful = size_t{64} * 1024;
    for (; !text.empty(); text.remove_prefix(std::min(pipeful, text.size()))) {
      const std::string_view piece = text.substr(0, pipeful);
      ASSERT_EQ(write(writeEnd.get(), piece.data(), piece.size()), std::ssize(piece));
      system.advance(0);
    }
  }

  static constexpr std::string_view tooLong = "(too long)";
  static constexpr std::string_view outOfMemory = "(out of memory)";

  static std::string textOf(const LineReader::Line& line) {
    if (const auto* text = std::get_if<std::string_view>(&line)) return std::string(*text);
    return std::string(std::get<LineReader::Skipped>(line) == LineReader::Skipped::tooLong
                           ? tooLong
                           : outOfMemory);
  }

  // Declared first, so that it is there before the descriptors and the reader, and is destroyed
  // after them.
  Testing::SimulatedSystem system;
  Vek::Descriptor readEnd;
  Vek::Descriptor writeEnd;
  std::optional<LineReader> reader;
  std::vector<std::string> lines;
};

TEST_F(LinesTest, AFileIsReadToItsUnfinishedLastLine) {
  const Testing::TemporaryDirectory directory;
  const std::string longLine(100'000, 'x');
  const auto path = directory.write("input", "one\n\n" + longLine + "\nlast");
  readLinesFrom(Vek::Descriptor(open(path.c_str(), O_RDONLY)));
  EXPECT_THAT(lines, ElementsAre("one", "", longLine, "last"));
}

TEST_F(LinesTest, APipeGivesWholeLinesAndItsEndLeavesTheLoopIdle) {
  readLinesFrom(readEnd);
  // The pieces break inside both words: "sta" and "tus" must come out as one line, and "cle" must
  // wait for "ar".
  for (const std::string_view piece : {"sta", "tus\ncle", "ar\n"}) {
    ASSERT_GT(write(writeEnd.get(), piece.data(), piece.size()), 0);
    system.advance(0);
  }
  writeEnd = {};
  system.advance(0);
  EXPECT_THAT(lines, ElementsAre("status", "clear"));
}

TEST_F(LinesTest, ALineTooLongIsSkippedWithoutBeingHeld) {
  readLinesFrom(readEnd);
  // Large blocks may be mapped outside the heap's arenas, where uordblks does not count them, so
  // hblkhd is added.
  const auto held = [] {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
  };
  const size_t heldBefore = held();
  send(std::string(LineReader::maxLineBytes + size_t{1024} * 1024, 'x'));
  EXPECT_LT(held(), heldBefore + LineReader::maxLineBytes);

  const std::string longest(LineReader::maxLineBytes, 'x');
  // The first newline ends the overlong line sent above. A line of exactly maxLineBytes still
  // arrives, and one byte more makes it too long.
  send("\nstatus\n" + longest + '\n' + longest + "x\nclear");
  writeEnd = {};
  system.advance(0);
  for (std::string& line : lines) {
    if (line.size() > tooLong.size()) line = std::to_string(line.size()) + " bytes";
  }
  EXPECT_THAT(lines, ElementsAre(tooLong, "status", "16777216 bytes", tooLong, "clear"));
}

TEST_F(LinesTest, ALineThatFindsNoMemoryIsSkippedWholeAndNoOtherInputIsLost) {
  readLinesFrom(readEnd);
  const std::string longLine(200'000, 'x');
  const std::string shortLine(1'000, 'y');
  const std::string input = "status\n" + longLine + '\n' + shortLine + "\nclear\n" + longLine;
  // The input is built before this rule, which would fail its own allocation. Lines of 200,000
  // bytes meet the limit of 65,536 and are lost, while those of 1,000 pass. The second long line
  // is still unfinished when "\nlast" ends it.
  Testing::allocationRuleIs([](size_t bytes) { return bytes >= size_t{64} * 1024; });
  send(input);
  send("\nlast");
  Testing::allocationRuleIs(nullptr);
  send('\n' + longLine + '\n');
  EXPECT_THAT(
      lines, ElementsAre("status", outOfMemory, shortLine, "clear", outOfMemory, "last", longLine));
}

/// Fails so many allocations in a row, from the next on.
size_t allocationsToFail = 0;
bool failsInARow(size_t /*bytes*/) {
  if (allocationsToFail == 0) return false;
  --allocationsToFail;
  return true;
}

TEST_F(LinesTest, InputThatCouldNotBeWatchedForWantOfMemoryIsWatchedALittleLater) {
  // One failure is the watch's own; more fail what says why, too.
  for (const size_t failures : {1, 4, 64}) {
    SCOPED_TRACE(std::to_string(failures) + " allocations failing");
    lines.clear();
    reader.emplace(readEnd.get(), [this](const LineReader::Line& line) {
      lines.emplace_back(textOf(line));
      reader->requestLine();
    });
    reader->requestLine();
    allocationsToFail = failures;
    Testing::allocationRuleIs(failsInARow);
    system.advance(0);
    // Each advance lets the watch be tried again, up to 10 simulated seconds in all; the check
    // below makes sure that every planned failure was used up.
    for (int retry = 0; retry < 100 && allocationsToFail > 0; ++retry) system.advance(0.1);
    Testing::allocationRuleIs(nullptr);
    ASSERT_EQ(allocationsToFail, 0U);
    send("status\n");
    system.advance(1);
    send("quit\n");
    EXPECT_THAT(lines, ElementsAre("status", "quit"));
  }
}

TEST_F(LinesTest, ALineIsWrittenWholeOrNotAtAllAndNeverFailsItsCaller) {
  LineWriter writer(writeEnd.get());
  // Longer than the pipe holds and than the writer's room: what the reader does not take at once
  // needs memory to wait in.
  const std::string longLine(200'000, 'x');
  const std::string shortLine(100, 'y');
  int rooms = 0;
  const auto room = [&rooms] { ++rooms; };
  // The clock, as the host has it long before it writes.
  system.advance(0);
  Testing::allocationRuleIs([](size_t /*bytes*/) { return true; });
  EXPECT_FALSE(writer.write(longLine, room));
  // Waits in the room that the writer has; and the watch for the reader, which finds no memory, is
  // looked for again later.
  EXPECT_TRUE(writer.write(shortLine, room));
  // With their newlines, the first short line and this one make 101 + 65,501 = 65,602 bytes, 66
  // more than a pipe holds by default, so some must wait although no memory can be had.
  ASSERT_TRUE(writer.write(std::string_view(longLine).substr(0, 65'500), room));
  ASSERT_TRUE(writer.write(shortLine, room));
  system.advance(0.5);
  Testing::allocationRuleIs(nullptr);
  EXPECT_TRUE(writer.write(longLine, room));
  readLinesFrom(readEnd);
  system.advance(0.5);
  EXPECT_THAT(lines, ElementsAre(shortLine, longLine.substr(0, 65'500), shortLine, longLine));
  // One call for each of the four accepted lines; the refused one never calls back.
  EXPECT_EQ(rooms, 4);
}

TEST_F(LinesTest, AFullPipeLosesNothingAndPausesTheWriterOnlyWhenMuchIsWaiting) {
  LineWriter writer(writeEnd.get());
  const std::string line(1'000'000, 'x');
  size_t written = 0;
  bool room = true;
  // Goes on only if the last write has already called back, so it stops at the first line that has
  // to wait for room.
  for (; std::exchange(room, false); ++written) writer.write(line, [&room] { room = true; });
  system.advance(0);
  EXPECT_GT(written, 1U);
  EXPECT_FALSE(room);
  // The flag belongs to the open pipe end and would change it for whoever else shares it, so the
  // writer must leave it clear.
  EXPECT_EQ(fcntl(writeEnd.get(), F_GETFL) & O_NONBLOCK, 0);

  readLinesFrom(readEnd);
  EXPECT_TRUE(room);
  EXPECT_TRUE(lines == std::vector(written, line));
}

TEST_F(LinesTest, ALineThatTheReaderIsReadyForIsWrittenWithoutMemory) {
  LineWriter writer(writeEnd.get());
  const std::string line(1'000, 'x');
  bool room = false;
  Testing::allocationRuleIs([](size_t /*bytes*/) { return true; });
  writer.write(line, [&room] { room = true; });
  Testing::allocationRuleIs(nullptr);

  readLinesFrom(readEnd);
  EXPECT_TRUE(room);
  EXPECT_THAT(lines, ElementsAre(line));
}

TEST_F(LinesTest, AReaderThatTakesNothingHoldsTheLastLinesUpOnlyBriefly) {
  LineWriter writer(writeEnd.get());
  writer.write(std::string(1'000'000, 'x'), [] {});
  const auto start = std::chrono::steady_clock::now();
  writer.drain();
  // A generous bound: the drain gives up after a quarter of a second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(LinesTest, AReaderThatGoesHoldsNothingUp) {
  // Writing to a pipe without a reader raises SIGPIPE, which would by default end the test
  // process; ignored, it leaves the write to fail with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  LineWriter writer(writeEnd.get());
  const std::string line(1'000'000, 'x');
  int rooms = 0;
  writer.write(line, [&rooms] { ++rooms; });
  readEnd = {};
  system.advance(0);
  for (int i = 0; i < 20; ++i) writer.write(line, [&rooms] { ++rooms; });
  // The line that was waiting when the reader went and the 20 written afterwards are all called
  // back, so no caller waits for room forever.
  EXPECT_EQ(rooms, 21);
}

}  // namespace
}  // namespace Host
