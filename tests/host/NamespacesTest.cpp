// The host shows a VRF's namespace to the agent only while the namespace exists, as the platform
// does, and follows it as it is made and deleted.

#include <gmock/gmock.h>

#include "host/NamespaceFolder.h"
#include "tests/Support/Collector.h"
#include "tests/Support/PrivateNetwork.h"
#include "tests/Support/RunningAgent.h"
#include "tests/Support/SimulatedSystem.h"
#include "tests/Support/TemporaryDirectory.h"

namespace Host {
namespace {

using Testing::Collector;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using Testing::shell;

/// Longer than a socket takes to give up: 18 retries, 10 seconds apart.
constexpr Vek::Seconds pastTheRetries = 200;

constexpr const char* makeBbE = "ip netns add bbE && ip -n bbE link set lo up";
constexpr const char* waits = "VRF blue waits for its namespace /run/netns/bbE";
constexpr const char* has = "VRF blue has its namespace /run/netns/bbE";

/// The VRF blue is to send from the namespace bbE to 127.0.0.1, where a collector listens in the
/// host's own namespace too. Neither bbE nor /run/netns exists yet.
class Namespaces : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    shell("rmdir /run/netns");
    elsewhere.emplace();
    theSwitch.emplace(netnsFolder, [this](const std::string& line) { said.push_back(line); });
    theSwitch->patch(
        R"({"interfaces": {"Ethernet1": {"ifIndex": 1}}, "vrfs": {"blue": {"netns": "bbE"}},
                         "sflow": {"enabled": true, "pollingInterval": 1,
                                   "vrfs": {"blue": {"switchIpAddr": "192.0.2.1",
                                                     "collectors": {"127.0.0.1": )" +
        std::to_string(elsewhere->port()) + "}}}}}");
    agent.emplace(*theSwitch);
  }

  Collector collectorInBbE() const { return Collector("127.0.0.1", "bbE", elsewhere->port()); }

  Testing::SimulatedSystem system;
  std::optional<Collector> elsewhere;
  std::optional<Switch> theSwitch;
  std::optional<Testing::RunningAgent> agent;
  std::vector<std::string> said;
};

TEST_F(Namespaces, AVrfSendsFromItsNamespaceWithinASecondOfItsComingHoweverLate) {
  system.advance(pastTheRetries);
  shell(makeBbE);
  Collector inBbE = collectorInBbE();
  system.advance(1);
  EXPECT_THAT(inBbE.takeRaw(), Not(IsEmpty()));
  EXPECT_THAT(elsewhere->takeRaw(), IsEmpty());
  EXPECT_THAT(said, ElementsAre(waits, has));
}

TEST_F(Namespaces, AVrfStopsSendingWhenItsNamespaceGoesAndFollowsOneMadeAnew) {
  shell(makeBbE);
  Collector first = collectorInBbE();
  system.advance(1);
  ASSERT_THAT(first.takeRaw(), Not(IsEmpty()));

  shell("ip netns del bbE");
  system.advance(pastTheRetries);
  EXPECT_THAT(first.takeRaw(), IsEmpty());

  shell(makeBbE);
  Collector second = collectorInBbE();
  system.advance(1);
  EXPECT_THAT(second.takeRaw(), Not(IsEmpty()));

  // Deleted and made again before the host looks: the old namespace lives on in the collector.
  shell("ip netns del bbE && " + std::string(makeBbE));
  Collector third = collectorInBbE();
  system.advance(1);
  EXPECT_THAT(third.takeRaw(), Not(IsEmpty()));
  EXPECT_THAT(second.takeRaw(), IsEmpty());
  EXPECT_THAT(elsewhere->takeRaw(), IsEmpty());
  EXPECT_THAT(said, ElementsAre(waits, has, waits, has));
}

TEST_F(Namespaces, AFileThatIsNoNetworkNamespaceIsSaidToBeNoneOnceItHasStoodASecond) {
  const std::string waitsOnFile =
      waits + std::string(": the file there is not a network namespace");
  // A namespace is made on an empty file, which stays a moment after the namespace has gone.
  shell("mkdir /run/netns && touch /run/netns/bbE");
  system.advance(0.5);
  shell("mount --bind /proc/self/ns/net /run/netns/bbE");
  system.advance(0.5);
  shell("umount /run/netns/bbE");
  system.advance(0.5);
  shell("rm /run/netns/bbE");
  system.advance(2);
  EXPECT_THAT(said, ElementsAre(waits, has, waits));

  for (const char* notANetwork :
       {"touch /run/netns/bbE", "echo text >/run/netns/bbE", "mkdir /run/netns/bbE",
        "touch /run/netns/bbE && unshare --uts=/run/netns/bbE true"}) {
    said.clear();
    shell(notANetwork);
    system.advance(2);
    shell("umount -q /run/netns/bbE; rm -d /run/netns/bbE");
    system.advance(0);
    EXPECT_THAT(said, ElementsAre(waitsOnFile, waits)) << notANetwork;
  }
}

TEST(NamespaceFolder, FollowsNamespacesBoundInAFolderThatComesAndGoes) {
  if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
  const Testing::TemporaryDirectory top;
  const std::string above = top.path() / "a";
  const std::string file = above + "/netns/x";
  const std::string bind = "mount --bind /proc/self/ns/net " + file;
  int looks = 0;
  std::optional<NamespaceFolder::Identity> seen;
  const NamespaceFolder folder(above + "/netns", [&] {
    ++looks;
    seen = folder.find(Pexon::NamespaceName("x"));
  });
  const auto after = [&](const std::string& command) {
    shell(command);
    Vek::eventLoop().settle();
    return seen;
  };

  EXPECT_EQ(after("mkdir -p " + above + "/netns && touch " + file), std::nullopt)
      << "an empty file is no namespace";
  EXPECT_GT(looks, 0) << "nothing was mounted, and yet the folder was seen to come";
  const auto bound = after(bind);
  EXPECT_NE(bound, std::nullopt);
  const auto boundAnew = after("umount " + file + " && unshare --net=" + file + " true");
  EXPECT_NE(boundAnew, std::nullopt);
  EXPECT_NE(boundAnew, bound);
  EXPECT_EQ(after("umount " + file + " && rm -r " + above), std::nullopt);
  EXPECT_NE(after("mkdir -p " + above + "/netns && touch " + file + " && " + bind), std::nullopt);
  shell("umount " + file);
}

}  // namespace
}  // namespace Host
