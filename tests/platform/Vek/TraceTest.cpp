/*
 * Checks how a setting, written as names and levels such as "Unit/0-2", decides which trace
 * records are made and who receives them. A record passes from a handle through the trace macros
 * to the sink, which the capture reads, and to a keeper if one asked for that level. Setting and
 * keepers are found by handle name and outlive the call that set them, so what one step sets still
 * holds in the next.
 */
#include <gmock/gmock.h>

#include "Vek/Error.h"
#include "Vek/Trace.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/TraceCapture.h"

namespace {

// Joins the enabled levels as digits in rising order, so that a whole set compares as one string:
// 0 to 2 and 9 give "0129".
std::string enabledLevels(const Vek::TraceHandle& handle) {
  std::string levels;
  for (int level = 0; level <= 9; ++level) {
    if (handle.enabled(level)) levels += std::to_string(level);
  }
  return levels;
}

TEST(Trace, ASettingReachesHandlesMadeBeforeAndAfterIt) {
  const Vek::TraceHandle early("Unit");
  EXPECT_EQ(enabledLevels(early), "");
  const std::pair<const char*, const char*> cases[] = {
      {"Unit/0-2,Other/3,Unit/9", "0129"}, {"Unit/*", "0123456789"}, {"*/4", "4"}, {"Un/1", ""}};
  // Entries for the same name add up, and "Un" does not match "Unit" by its beginning.
  for (const auto& [setting, levels] : cases) {
    Vek::traceSettingIs(setting);
    EXPECT_EQ(enabledLevels(early), levels) << setting;
    EXPECT_EQ(enabledLevels(Vek::TraceHandle("Unit")), levels) << setting;
  }
  for (const char* setting : {"Unit", "Unit/", "/1", "Unit/10", "Unit/3-1", "Unit/1,", "Unit/x"}) {
    EXPECT_THROW(Vek::traceSettingIs(setting), Vek::RangeException) << setting;
  }
}

TEST(Trace, ASettingMayBeCheckedForHandlesThatDoNotExist) {
  const Vek::TraceHandle unit("Unit");
  Vek::traceSettingIs("Unit/1,*/2,*");
  EXPECT_NO_THROW(Vek::checkTracedHandlesExist());
  // The setting itself accepts a name that no handle bears; only the check throws.
  Vek::traceSettingIs("Unit/1,Nope/1");
  EXPECT_THAT(
      [] { Vek::checkTracedHandlesExist(); },
      testing::ThrowsMessage<Vek::RangeException>(testing::AllOf(
          testing::StartsWith("'Nope' is not a trace handle ("), testing::HasSubstr("Unit"))));
  Vek::traceSettingIs("");
}

TEST(Trace, ArgumentsAreEvaluatedOnlyWhenTheLevelIsOn) {
  const Vek::TraceHandle handle("Unit");
  Testing::TraceCapture traces("Unit/1");
  int evaluated = 0;
  // Had this operand been evaluated, the next trace would read "on 2".
  VEK_TRACE(handle, 2, "off " << ++evaluated);
  VEK_TRACE(handle, 1, "on " << ++evaluated);
  EXPECT_THAT(traces.take(), testing::ElementsAre("on 1"));
}

TEST(Trace, AKeeperGetsItsLevelWhateverTheSettingAndTheSinkStillOnlyWhatItShows) {
  const Vek::TraceHandle unit("Unit");
  const Vek::TraceHandle other("Other");
  Testing::TraceCapture traces("Unit/1,Other/0");
  std::vector<std::string> kept;
  Vek::traceKeeperIs("Unit", 0, [&kept](const Vek::TraceRecord& record) {
    // The words are copied into strings because the list is read after the keeper has returned.
    kept.push_back(std::string(record.text) + " about " + std::string(record.subject));
  });
  // Level 0 is on for the keeper alone, level 1 by the setting.
  EXPECT_EQ(enabledLevels(unit), "01");
  VEK_TRACE_ABOUT(unit, 0, "it", "kept");
  VEK_TRACE(unit, 1, "shown");
  VEK_TRACE(other, 0, "other's");
  EXPECT_THAT(kept, testing::ElementsAre("kept about it"));
  EXPECT_THAT(traces.take(), testing::ElementsAre("shown", "other's"));

  // A setting that shows the kept level too shows it as ever; an empty keeper keeps nothing.
  Vek::traceSettingIs("Unit/0");
  VEK_TRACE(unit, 0, "both");
  EXPECT_THAT(traces.take(), testing::ElementsAre("both"));
  // The keeper refers to a local list, so it must be gone before the test returns.
  Vek::traceKeeperIs("Unit", 0, nullptr);
  Vek::traceSettingIs("Unit/1");
  EXPECT_EQ(enabledLevels(unit), "1");
  VEK_TRACE(unit, 0, "neither");
  EXPECT_THAT(kept, testing::ElementsAre("kept about it", "both about <unknown>"));
  EXPECT_THAT(traces.take(), testing::IsEmpty());
}

TEST(Trace, TheHandlesOfAPlugInTakeNoMemory) {
  // A plug-in's handles are static objects, made as it loads.
  std::array<std::optional<Vek::TraceHandle>, 8> handles;
  // The outcome is only noted here and checked once allocations work again, as reporting a failure
  // may need memory.
  bool made = true;
  Testing::allocationRuleIs([](size_t /*bytes*/) { return true; });
  try {
    for (auto& handle : handles) handle.emplace("Unit");
  } catch (const std::bad_alloc&) {
    made = false;
  }
  Testing::allocationRuleIs(nullptr);
  EXPECT_TRUE(made);
}

TEST(Trace, OnlyAnUnexpectedErrnoExceptionIsTraced) {
  Testing::TraceCapture traces("Vek/0");
  {
    // The guard covers only this block; the single record expected below also proves that EPERM
    // left none.
    const Vek::Expect guard(Vek::ErrnoException::id);
    EXPECT_EQ(Vek::ErrnoException(EPERM, "expected").error(), EPERM);
  }
  EXPECT_EQ(Vek::ErrnoException(EIO, "surprise").error(), EIO);
  EXPECT_THAT(traces.take(), testing::ElementsAre(testing::HasSubstr("surprise")));
}

TEST(Trace, AnErrnoExceptionSaysWhatFailedAndTheSystemsWordsForWhy) {
  const Vek::Expect guard(Vek::ErrnoException::id);
  const Vek::ErrnoException failure(EMFILE, "epoll_create1");
  EXPECT_STREQ(failure.what(), "epoll_create1: Too many open files");
  EXPECT_STREQ(failure.text(), "epoll_create1");
}

}  // namespace
