/*
 * Checks what the host says when samples or sends fail and when a collector cannot be served. One
 * part traces messages in the form the agent's library gives them, which LibraryNotices counts by
 * cause and turns into lines; the other changes an Sflow::Status that SilentCollectors follows. In
 * the fixture, lines go through say into said, and take() empties it, so each check sees only what
 * came since the last. Lines are due when the system is advanced or when tellTheRest is called.
 */
#include <gmock/gmock.h>

#include "Sfl/Source.h"
#include "Vek/Error.h"
#include "host/AgentNotices.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/SimulatedSystem.h"
#include "tests/Support/TraceCapture.h"

namespace Host {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

void reportTooLong(const Vek::TraceHandle& api, int port) {
  VEK_TRACE(api, 0, "data source 0:" << port << ": " << Sfl::sampleTooLong);
}

// The collector is handed over beside the message, not within it, and yet the notice has to name
// it.
void reportFailedSend(const Vek::TraceHandle& api, std::string_view collector, const char* error) {
  VEK_TRACE_ABOUT(api, 0, collector, "receiver: socket sendto error code: " << error);
}

struct Notices : testing::Test {
  std::vector<std::string> take() { return std::exchange(said, {}); }

  Testing::SimulatedSystem system;
  std::vector<std::string> said;
  Say say = [this](const std::string& line) { said.push_back(line); };
};

TEST_F(Notices, EachCauseTheLibraryReportsIsToldAtMostOnceAMinuteWithItsCountSince) {
  // The agent's handle, under the default setting, which shows none of these.
  const Vek::TraceHandle api("SflowApi");
  // Taken at the very end and expected empty: the reports reach the notices without showing up as
  // traces too.
  Testing::TraceCapture traces("SflowApi/1");
  LibraryNotices notices(say);
  const auto tooLong = [&api](int port) { reportTooLong(api, port); };
  const auto failed = [&api](std::string_view collector, const char* error) {
    reportFailedSend(api, collector, error);
  };
  const std::string unreachable = "101: Network is unreachable";
  // All data sources count as one cause, and the notice quotes the latest message: samples dropped
  // at ports 1, 1 and 2 give a count of 3 and port 2.
  const auto tooLongNotice = [](int count, int port) {
    return "dropped " + std::to_string(count) + (count == 1 ? " flow sample" : " flow samples") +
           " too long for a datagram of 1400 bytes, which swSamples and samplePool "
           "count all the same; the likely cause is the long AS path or the many communities of a "
           "route (the agent's library: data source 0:" +
           std::to_string(port) + ": dropped a sample that is too long for a datagram)";
  };

  tooLong(1);
  tooLong(1);
  tooLong(2);
  failed("127.0.0.1:9", unreachable.c_str());
  failed("127.0.0.1:9", unreachable.c_str());
  failed("[::1]:9", "111: Connection refused");
  failed("127.0.0.1:9", "111: Connection refused");
  // A message of neither kind, for which no line may come.
  VEK_TRACE(api, 0, "Sflow::Api::Agent Currently Dying");
  system.advance(0);
  // The order is not that of the reports: failed sends come first, by collector and then by error,
  // and the dropped samples last although they were reported first.
  EXPECT_THAT(take(), ElementsAre("2 sends to collector 127.0.0.1:9 failed (the agent's library: "
                                  "receiver: socket sendto error code: " +
                                      unreachable + ")",
                                  "1 send to collector 127.0.0.1:9 failed (the agent's library: "
                                  "receiver: socket sendto error code: 111: Connection refused)",
                                  "1 send to collector [::1]:9 failed (the agent's library: "
                                  "receiver: socket sendto error code: 111: Connection refused)",
                                  tooLongNotice(3, 2)));

  // What comes within the minute waits for its end; a cause that was quiet is told at once.
  system.advance(10);
  tooLong(3);
  failed("127.0.0.1:9", unreachable.c_str());
  // The first notices came at 0 seconds. These reports come at 10, nothing is said at 59, and both
  // are told at 60, when the minute is over.
  system.advance(49);
  EXPECT_THAT(take(), IsEmpty());
  system.advance(1);
  EXPECT_THAT(take(), ElementsAre("1 send to collector 127.0.0.1:9 failed (the agent's library: "
                                  "receiver: socket sendto error code: " +
                                      unreachable + ")",
                                  tooLongNotice(1, 3)));
  system.advance(120);
  EXPECT_THAT(take(), IsEmpty());
  // The last notice of this cause is 120 seconds old, so this one needs no wait.
  tooLong(4);
  system.advance(0);
  EXPECT_THAT(take(), ElementsAre(tooLongNotice(1, 4)));

  // At the end, what is not yet told is told, however recently its cause was.
  tooLong(5);
  tooLong(5);
  // This collector was last told of at the very start, so its notice comes at once, while the
  // samples just dropped are still within the minute of the notice above.
  failed("[::1]:9", "111: Connection refused");
  system.advance(1);
  EXPECT_THAT(take(), ElementsAre("1 send to collector [::1]:9 failed (the agent's library: "
                                  "receiver: socket sendto error code: 111: Connection refused)"));
  failed("[::1]:9", "111: Connection refused");
  failed("[::1]:9", "111: Connection refused");
  notices.tellTheRest();
  EXPECT_THAT(take(), ElementsAre("2 sends to collector [::1]:9 failed (the agent's library: "
                                  "receiver: socket sendto error code: 111: Connection refused)",
                                  tooLongNotice(2, 5)));
  // Telling the rest also clears the counts, so a second call has nothing to say.
  notices.tellTheRest();
  EXPECT_THAT(take(), IsEmpty());
  EXPECT_THAT(traces.take(), IsEmpty());
}

/// The host's last words: they need no memory, and a line that cannot be written, as when the
/// writer's watch cannot be had, costs only itself.
TEST_F(Notices, WhatIsLeftIsToldWithoutMemoryAndALineThatFailsCostsOnlyItself) {
  const Vek::TraceHandle api("SflowApi");
  // Made in room of their own too.
  std::array<std::string, 3> lines;
  // Room taken beforehand lets the callback store a line while every allocation fails.
  for (std::string& line : lines) line.reserve(512);
  size_t told = 0;
  LibraryNotices notices([&](const std::string& line) {
    if (told == lines.size()) return;
    lines.at(told++).assign(line);
    // Thrown after the line is stored, so the first line shows up below as well; the other two
    // prove that the failure did not end the telling.
    if (told == 1) throw Vek::ErrnoException(ENOMEM, "watching a descriptor");
  });
  reportFailedSend(api, "127.0.0.1:9", "111: Connection refused");
  reportFailedSend(api, "[::1]:9", "101: Network is unreachable");
  reportTooLong(api, 7);
  // Set only after the reports: counting them may take memory, telling them may not.
  Testing::allocationRuleIs([](size_t) { return true; });
  notices.tellTheRest();
  Testing::allocationRuleIs(nullptr);
  EXPECT_THAT(lines, ElementsAre("1 send to collector 127.0.0.1:9 failed (the agent's library: "
                                 "receiver: socket sendto error code: 111: Connection refused)",
                                 "1 send to collector [::1]:9 failed (the agent's library: "
                                 "receiver: socket sendto error code: 101: Network is unreachable)",
                                 testing::StartsWith("dropped 1 flow sample too long")));
}

TEST_F(Notices, ACollectorWhoseFamilyItsVrfHasNoSourceOfIsToldOnceAndAgainAtEachChange) {
  const auto status = Vek::make<Sflow::Status>("status");
  const SilentCollectors silent(status, say);
  const Vek::Ptr<Sflow::SflowVrfStatus> red = status->sflowVrfStatusIs(L3::VrfName("red"));
  const Pexon::IpAndPort collector4{Pexon::IpAddr("127.0.0.1"), 6343};
  const Pexon::Ip6AndPort collector6{Pexon::Ip6Addr("::1"), 6343};
  const std::string noIpv4 =
      "collector four (127.0.0.1:6343) of VRF red receives nothing: the VRF has no IPv4 source "
      "address (switchIpAddr, or one of srcIntfName)";

  // The agent writes a collector and its source in turn; only what stands then is told.
  red->collectorIpAndPortIs("four", collector4);
  red->srcIpAddrIs(Pexon::IpAddr("192.0.2.1"));
  system.advance(0);
  EXPECT_THAT(take(), IsEmpty());

  // The VRF keeps a source, but of the other family, which does not help the IPv4 collector. An
  // empty address stands for none.
  red->srcIp6AddrIs(Pexon::Ip6Addr("2001:db8::1"));
  red->srcIpAddrIs(Pexon::IpAddr());
  system.advance(0);
  EXPECT_THAT(take(), ElementsAre(noIpv4));
  // This collector has a source of its family, and the one already told of is not repeated.
  red->collectorIp6AndPortIs("six", collector6);
  system.advance(5);
  EXPECT_THAT(take(), IsEmpty());

  red->srcIpAddrIs(Pexon::IpAddr("192.0.2.1"));
  // The source has to stand for a moment here. Were it set and cleared between two advances, no
  // change would be seen and "four" would not be told again.
  system.advance(0);
  red->srcIpAddrIs(Pexon::IpAddr());
  red->srcIp6AddrIs(Pexon::Ip6Addr());
  system.advance(0);
  EXPECT_THAT(take(), ElementsAre(noIpv4,
                                  "collector six ([::1]:6343) of VRF red receives nothing: "
                                  "the VRF has no IPv6 source address, which only "
                                  "srcIntfName gives"));

  // A VRF that goes and comes back is told anew; one entry put in another's place is watched.
  status->sflowVrfStatusDel(L3::VrfName("red"));
  system.advance(0);
  const auto again = Vek::make<Sflow::SflowVrfStatus>(L3::VrfName("red"));
  status->sflowVrfStatusIs(L3::VrfName("red"), again);
  // Filled only after it was put in place, so the notice shows that the new entry itself is being
  // followed.
  again->srcIp6AddrIs(Pexon::Ip6Addr("2001:db8::1"));
  again->collectorIpAndPortIs("four", collector4);
  system.advance(0);
  EXPECT_THAT(take(), ElementsAre(noIpv4));
}

}  // namespace
}  // namespace Host
