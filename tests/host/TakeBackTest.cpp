// A patch that fails while it is written is taken back: the models and the state are as before it,
// and the counts behind the models too, so that later patches act by the state.

#include <dlfcn.h>
#include <netdb.h>

#include <regex>
#include <set>

#include <gmock/gmock.h>

#include "host/Commands.h"
#include "tests/Support/FailingAllocations.h"
#include "tests/Support/RandomPatches.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/host/ModelText.h"

namespace {

/// Once armed, the allocation of this number fails; and so do, unless it is zero, the one of
/// this number after it and so many more in a row.
size_t failingAllocation = 0;
size_t afterFailure = 0;
size_t failingInARow = 1;
size_t allocationsSinceArmed = 0;

bool failsByNumber(size_t /*bytes*/) {
  ++allocationsSinceArmed;
  const size_t second = failingAllocation + afterFailure;
  return allocationsSinceArmed == failingAllocation ||
         (afterFailure != 0 && allocationsSinceArmed >= second &&
          allocationsSinceArmed < second + failingInARow);
}

/// The resolver's memory is the C library's, which no rule reaches: while this is set, it answers
/// as it does when its allocations fail.
bool resolverLacksMemory = false;

}  // namespace

// The C library names its parameters with reserved words, which a definition cannot take.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** results) {
  if (resolverLacksMemory) return EAI_MEMORY;
  static const auto resolve =
      reinterpret_cast<decltype(&getaddrinfo)>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return resolve(node, service, hints, results);
}

namespace {

void arm() { Testing::allocationRuleIs(failsByNumber); }
void disarm() { Testing::allocationRuleIs(nullptr); }

}  // namespace

namespace Host {
namespace {

using Testing::Json;

const Json base = Json::parse(R"({
  "sflow": {"enabled": true, "sampleRate": 100,
            "vrfs": {"default": {"switchIpAddr": "192.0.2.1", "collectors": {"127.0.0.1": 6343}}}},
  "interfaces": {
    "Ethernet1": {"ifIndex": 1, "ipv4": "10.0.1.1/24"},
    "Ethernet2": {"ifIndex": 2, "lag": "Port-Channel1"},
    "Port-Channel1": {"ifIndex": 100},
    "Ethernet3": {"ifIndex": 3, "mode": "routed", "ipv4": "10.0.3.1/24",
                  "ipv6": ["2001:db8:3::1/64"]},
    "Vlan10": {"ipv4": "10.0.10.1/24", "vrf": "red"}},
  "bridging": {"macTable": {"10": {"02:00:00:00:00:0a": "Ethernet1"}},
               "vrrpVirtualMacs": {"Vlan10": ["02:00:00:00:01:01"]}},
  "vrfs": {
    "default": {"neighbors": {"10.0.3.2": "02:00:00:00:00:32"}, "bgp": {"as": 65000},
                "routes": {
                  "198.51.100.0/24": [{"address": "10.0.3.2", "interface": "Ethernet3",
                                       "bgp": {"asPath": [1, 2], "communities": ["1:1"]}}],
                  "203.0.113.0/24": [{"address": "10.0.1.2", "interface": "Ethernet1"}]}},
    "red": {"netns": "red",
            "routes": {"192.0.2.0/24": [{"address": "10.0.10.2", "interface": "Vlan10"}]}}},
  "tunnelDecap": ["10.0.3.1"]})");

/// Touches every part of the state: ports that leave and come, addresses, a VRF that goes and one
/// that comes, BGP routes with shared and new attributes, and the settings.
const Json patch = Json::parse(R"({
  "sflow": {"sampleRate": 50,
            "vrfs": {"default": {"collectors": {"127.0.0.2": 6343}},
                     "blue": {"collectors": {"::1": 6343}}}},
  "interfaces": {
    "Ethernet1": {"ifIndex": 11, "ipv4": "10.0.1.9/24"},
    "Ethernet2": {"lag": null},
    "Ethernet3": {"ipv6": ["2001:db8:3::1/64", "2001:db8:33::1/64"]},
    "Ethernet4": {"ifIndex": 4, "ipv4": "10.0.4.1/24", "vrf": "blue"},
    "Vlan10": null},
  "bridging": {"macTable": {"10": {"02:00:00:00:00:0a": null, "02:00:00:00:00:0b": "Port-Channel1"}},
               "vrrpVirtualMacs": null},
  "vrfs": {
    "red": null,
    "blue": {"netns": "blue",
             "routes": {"10.9.0.0/16": [{"address": "10.0.4.2", "interface": "Ethernet4"}]}},
    "default": {"neighbors": {"10.0.3.2": null, "10.0.3.3": "02:00:00:00:00:33"},
                "routes": {
                  "198.51.100.0/24": null,
                  "203.0.113.0/24": [
                    {"address": "10.0.3.2", "interface": "Ethernet3", "bgp": {"asPath": [1, 2]}},
                    {"address": "10.0.1.3", "interface": "Ethernet1",
                     "bgp": {"asPath": [4], "communities": ["2:2"]}}],
                  "10.0.1.0/24": [{"address": "10.0.3.2", "interface": "Ethernet3"}],
                  "2001:db8:ff::/48": [{"address": "2001:db8:3::2", "interface": "Ethernet3",
                                        "bgp": {"localPref": 5}}]}}},
  "tunnelDecap": ["10.0.3.1", "10.0.4.1"],
  "hardware": {"sflowDscpRewriteSupported": true}})");

const std::string patchLine = patch.dump();

/// Arms the failures once the patch is being written, its first step done. (Destroying a parsed
/// JSON value allocates, and cannot fail.)
struct ArmedWhileWritten : Vek::Observer<const Routing::Hardware::Status> {
  explicit ArmedWhileWritten(const Models& models, size_t failing, size_t after = 0)
      : Observer(models.routingHwStatus) {
    allocationsSinceArmed = 0;
    failingAllocation = failing;
    afterFailure = after;
  }
  ~ArmedWhileWritten() override { disarm(); }
  void onSflowDscpRewriteSupported() override { arm(); }
};

const std::vector<std::string> addresses = {"10.0.1.1",      "10.0.1.9",       "10.0.3.1",
                                            "10.0.4.1",      "10.0.10.1",      "10.9.0.1",
                                            "192.0.2.1",     "198.51.100.1",   "203.0.113.1",
                                            "2001:db8:3::1", "2001:db8:33::1", "2001:db8:ff::1"};

const auto quiet = [](const std::string& /*line*/) {};

std::string modelsOf(const Switch& host) { return Testing::modelText(host.models(), addresses); }

/// The switch of a state, as a state file would make it.
std::unique_ptr<Switch> loaded(const Json& state) {
  auto host = std::make_unique<Switch>(netnsFolder, quiet);
  host->patch(state.dump());
  return host;
}

TEST(TakeBack, APatchThatRunsOutOfMemoryAnywhereChangesNothing) {
  Json merged = base;
  merged.merge_patch(patch);
  const auto expected = loaded(merged);
  size_t failures = 0;
  for (size_t failing = 1;; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    const auto host = loaded(base);
    const State before = host->state();
    const std::string models = modelsOf(*host);

    std::string refusal;
    try {
      const ArmedWhileWritten failures(host->models(), failing);
      host->patch(patchLine);
    } catch (const Refusal& failure) {
      refusal = failure.what();
    }
    if (refusal.empty()) break;

    ++failures;
    ASSERT_EQ(refusal, "out of memory while applying the patch");
    ASSERT_TRUE(host->state() == before);
    ASSERT_EQ(modelsOf(*host), models);
    // What counts for the models is as before too, or this would end elsewhere.
    host->patch(patchLine);
    ASSERT_EQ(modelsOf(*host), modelsOf(*expected));
    ASSERT_TRUE(host->state() == expected->state());
  }
  EXPECT_GT(failures, 100);
}

TEST(TakeBack, APatchThatRunsOutOfMemoryWhileParsedIsRefusedWhole) {
  const auto host = loaded(base);
  const State before = host->state();
  size_t whileParsed = 0;
  for (size_t failing = 1;; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    std::string refusal;
    try {
      allocationsSinceArmed = 0;
      failingAllocation = failing;
      arm();
      host->patch(patchLine);
    } catch (const Refusal& failure) {
      refusal = failure.what();
    }
    disarm();
    if (refusal.empty()) break;
    ASSERT_THAT(refusal, testing::AnyOf("out of memory while parsing the command",
                                        "out of memory while applying the patch"));
    ASSERT_TRUE(host->state() == before);
    whileParsed += refusal.ends_with("command") ? 1 : 0;
  }
  EXPECT_GT(whileParsed, 100U);
}

TEST(TakeBack, AStateFileThatRunsOutOfMemoryIsAFailureToStartThatNamesIt) {
  const Testing::TemporaryDirectory directory;
  // Made before any allocation fails, as the host makes it from its command line.
  const std::filesystem::path file = directory.write("state.json", base.dump());
  const auto isOutOfMemory =
      testing::AnyOf("cannot read " + file.string() + ": out of memory while parsing it",
                     "cannot load " + file.string() + ": out of memory");
  size_t failures = 0;
  for (size_t failing = 1;; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    Switch host(netnsFolder, quiet);
    std::string failure;
    try {
      allocationsSinceArmed = 0;
      failingAllocation = failing;
      arm();
      host.load(file);
    } catch (const Refusal& refused) {
      failure = std::string("refused: ") + refused.what();
    } catch (const std::exception& unexpected) {
      failure = unexpected.what();
    }
    disarm();
    if (failure.empty()) break;
    ++failures;
    ASSERT_THAT(failure, isOutOfMemory);
  }
  EXPECT_GT(failures, 100U);
}

TEST(TakeBack, ACollectorsAddressThatTheResolverHasNoMemoryToReadIsNoBadInput) {
  const Testing::TemporaryDirectory directory;
  for (const char* collector : {"2001:db8::10", "192.0.2.10"}) {
    SCOPED_TRACE(collector);
    const std::string patch = R"({"sflow": {"vrfs": {"default": {"collectors": {")" +
                              std::string(collector) + R"(": 6343}}}}})";
    const std::filesystem::path file = directory.write("state.json", patch);
    Switch host(netnsFolder, quiet);
    const auto failure = [&](const std::function<void()>& read) -> std::string {
      resolverLacksMemory = true;
      try {
        read();
      } catch (const Refusal& refused) {
        resolverLacksMemory = false;
        return std::string("refused: ") + refused.what();
      } catch (const std::exception& failed) {
        resolverLacksMemory = false;
        return failed.what();
      }
      resolverLacksMemory = false;
      return "taken";
    };
    EXPECT_EQ(failure([&] { host.patch(patch); }),
              "refused: out of memory while parsing the command");
    EXPECT_EQ(failure([&] { host.load(file); }),
              "cannot read " + file.string() + ": out of memory while parsing it");
    host.patch(patch);
    EXPECT_TRUE(host.state().sflow.vrfs.at("default").collectors.contains(collector));
  }
}

TEST(TakeBack, APatchThatCannotBeTakenBackStopsTheHostWithoutAReply) {
  const std::string notTakenBack =
      "a patch failed and could not be taken back \\((.*)\\): the agent no longer follows the "
      "state, so the host stops";
  std::set<std::string> reasons;
  // The take-back runs short wherever it may, for one allocation or for the words that say so too.
  for (const size_t inARow : {1, 3}) {
    for (size_t after = 1; after <= 40; ++after) {
      SCOPED_TRACE(std::to_string(inARow) + " allocations failing, " + std::to_string(after) +
                   " after the first");
      const auto host = loaded(base);
      const State before = host->state();
      const std::string models = modelsOf(*host);
      Commands commands(*host);
      std::vector<std::string> replies;
      failingInARow = inARow;
      {
        const ArmedWhileWritten failures(host->models(), 100, after);
        commands.run(patchLine, [&](const std::string& reply) {
          replies.push_back(reply);
          return true;
        });
      }
      failingInARow = 1;
      Vek::eventLoop().settle();
      ASSERT_TRUE(host->state() == before);
      if (const Unrecoverable* failure = commands.failure()) {
        EXPECT_TRUE(commands.finished());
        EXPECT_THAT(replies, testing::IsEmpty());
        std::smatch reason;
        const std::string line = failure->what();
        ASSERT_TRUE(std::regex_match(line, reason, std::regex(notTakenBack))) << line;
        reasons.insert(reason[1]);
        continue;
      }
      // Taken back after all: refused, and the models are as before.
      ASSERT_THAT(replies,
                  testing::ElementsAre(R"({"error":"out of memory while applying the patch"})"));
      ASSERT_EQ(modelsOf(*host), models);
    }
  }
  EXPECT_TRUE(reasons.contains("out of memory"));
}

}  // namespace
}  // namespace Host
