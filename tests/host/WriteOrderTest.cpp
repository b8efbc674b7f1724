#include <gmock/gmock.h>

#include "host/Switch.h"

namespace Host {
namespace {

using Pexon::IntfId;
using testing::ElementsAre;
using testing::IsEmpty;

using Log = std::vector<std::string>;

/// Notes what the agent would see, and on what it could count at that moment.
template <class Subject>
struct Recorder : Vek::Observer<const Subject> {
  Recorder(const Models& models, Log& log, const Vek::Ptr<Subject>& subject)
      : Vek::Observer<const Subject>(subject), models(models), log(log) {}

  void note(bool present, const std::string& what) { log.push_back((present ? '+' : '-') + what); }

  const Models& models;
  Log& log;
};

template <class Dir>
struct PortRecorder : Recorder<Dir> {
  using Recorder<Dir>::Recorder;
  void onIntfStatus(IntfId intf) override {
    const Models& models = this->models;
    EXPECT_TRUE(models.ethIntfConfigDir->intfConfig(intf));
    EXPECT_TRUE(models.allIntfStatusDir->intfStatus(intf));
    EXPECT_TRUE(models.allIntfStatusLocalDir->intfStatusLocal(intf));
    EXPECT_TRUE(models.bridgingConfig->switchIntfConfig().contains(intf));
    const auto& status = models.ethIntfStatusDir->intfStatus(intf);
    ASSERT_TRUE(status && status->counter() && status->frameSource());
    this->note(this->notifier()->intfStatus().contains(intf),
               status->deviceName() + '=' + std::to_string(status->ifIndex()));
  }
};

struct MemberRecorder : Recorder<Interface::EthLagIntfStatus> {
  using Recorder::Recorder;
  void onMember(IntfId intf) override {
    note(notifier()->member(intf), intf.stringValue() + " in " + notifier()->name());
  }
};

struct ConfigRecorder : Recorder<Sflow::Config> {
  using Recorder::Recorder;
  void onEnabled() override { note(notifier()->enabled(), "enabled"); }
  void onSampleRate() override { note(true, "rate"); }
  void onSflowVrfConfig(const L3::VrfName& vrf) override {
    const auto& entry = notifier()->sflowVrfConfig(vrf);
    note(entry && !entry->collectorHostAndPort().empty(), vrf.stringValue());
  }
};

/// Notes each run mode that the status calls for on the way.
struct RunModeRecorder : Recorder<Redundancy::RedundancyStatus> {
  using Recorder::Recorder;
  void onProtocol() override { onMode(); }
  void onSwitchoverStage(const Vek::String8& /*stage*/) override { onMode(); }
  void onMode() override {
    using enum Redundancy::RedundancyMode;
    const auto& status = *notifier();
    if (status.protocol() != Redundancy::RedundancyProtocol::stateful) return note(true, "active");
    if (status.mode() != switchover) return note(status.mode() == active, "active");
    if (status.switchoverStage("CriticalServices")) note(true, "active");
  }
};

struct WriteOrder : testing::Test {
  Log patch(const std::string& json) {
    log.clear();
    host.patch(json);
    return log;
  }
  Log interfaces(const std::string& members) {
    return patch(R"({"interfaces": {)" + members + "}}");
  }
  MemberRecorder members(const char* lag) {
    return {models, log, models.ethLagIntfStatusDir->intfStatus(IntfId(lag))};
  }

  Switch host;
  const Models& models = host.models();
  Log log;
  PortRecorder<Interface::AllEthPhyIntfStatusDir> ports{models, log, models.ethPhyIntfStatusDir};
  PortRecorder<Interface::EthLagIntfStatusDir> lags{models, log, models.ethLagIntfStatusDir};
  ConfigRecorder config{models, log, models.config};
};

TEST_F(WriteOrder, EnablingComesLastAndDisablingFirst) {
  EXPECT_THAT(patch(R"({"sflow": {"enabled": true, "sampleRate": 5,
                                  "vrfs": {"red": {"collectors": {"::1": 6343}}}},
                        "interfaces": {"Ethernet1": {"ifIndex": 1}}})"),
              ElementsAre("+Ethernet1=1", "+rate", "+red", "+enabled"));
  EXPECT_THAT(patch(R"({"sflow": {"vrfs": {"red": {"collectors": {"::1": 9}}}}})"), IsEmpty());
  EXPECT_THAT(patch(R"({"sflow": null, "interfaces": null})"),
              ElementsAre("-enabled", "-Ethernet1=1", "+rate", "-red"));
}

TEST_F(WriteOrder, OnlyANewIdentityMakesAPortLeaveAndDeparturesComeFirst) {
  interfaces(R"("Ethernet1": {"ifIndex": 1}, "Ethernet2": {"ifIndex": 2})");
  const auto status = models.ethIntfStatusDir->intfStatus(IntfId("Ethernet1"));
  const auto counter = Vek::dynamicCast<Interface::EthIntfCounter>(status->counter());
  EXPECT_THAT(interfaces(R"("Ethernet1": {"ifIndex": 1, "enabled": false, "netns": "red",
                                          "counters": {"outErrors": 7, "fcsErrors": 8}})"),
              IsEmpty());
  EXPECT_EQ(status->linkStatus(), Interface::LinkStatus::down);
  EXPECT_EQ(counter->statistics(), Interface::IntfStatistics{.outErrors = 7});
  EXPECT_EQ(counter->ethStatistics(), Interface::EthStatistics{.fcsErrors = 8});

  EXPECT_THAT(interfaces(R"("Ethernet1": {"ifIndex": 2}, "Ethernet2": {"ifIndex": 1})"),
              ElementsAre("-Ethernet1=1", "-Ethernet2=2", "+Ethernet1=2", "+Ethernet2=1"));
  EXPECT_THAT(interfaces(R"("Ethernet2": {"framing": "hardware"})"),
              ElementsAre("-Ethernet2=1", "+Ethernet2=1"));
}

TEST_F(WriteOrder, AMemberLeavesBeforeItJoinsAndBeforeItsLagGoes) {
  interfaces(R"("Ethernet1": {"ifIndex": 1, "lag": "Port-Channel2"},
                "Port-Channel1": {"ifIndex": 11}, "Port-Channel2": {"ifIndex": 12})");
  const MemberRecorder first = members("Port-Channel1");
  const MemberRecorder second = members("Port-Channel2");
  EXPECT_THAT(interfaces(R"("Ethernet1": {"lag": "Port-Channel1"})"),
              ElementsAre("-Ethernet1 in Port-Channel2", "+Ethernet1 in Port-Channel1"));
  EXPECT_THAT(interfaces(R"("Ethernet1": {"ifIndex": 2})"),
              ElementsAre("-Ethernet1 in Port-Channel1", "-Ethernet1=1", "+Ethernet1=2",
                          "+Ethernet1 in Port-Channel1"));
  EXPECT_THAT(interfaces(R"("Port-Channel1": {"ifIndex": 13})"),
              ElementsAre("-Ethernet1 in Port-Channel1", "-Port-Channel1=11", "+Port-Channel1=13"));
  EXPECT_TRUE(members("Port-Channel1").notifier()->member(IntfId("Ethernet1")));
}

TEST_F(WriteOrder, NoRunModeIsCalledForButTheLastOne) {
  const RunModeRecorder recorder{models, log, host.redundancyStatus()};
  std::vector<std::string> states;
  for (const char* stateful : {"false", "true"}) {
    for (const char* mode : {"active", "standby", "switchover"}) {
      for (const char* done : {"false", "true"}) {
        states.push_back(std::string(R"({"redundancy": {"stateful": )") + stateful +
                         R"(, "mode": ")" + mode +
                         R"(", "switchoverStage": {"CriticalServices": )" + done + "}}}");
      }
    }
  }
  const auto calledFor = [&] {
    RunModeRecorder(models, log, host.redundancyStatus()).onMode();
    return std::exchange(log, {});
  };
  for (const std::string& from : states) {
    for (const std::string& to : states) {
      patch(from);
      log.clear();
      Log allowed = calledFor();
      const Log seen = patch(to);
      log.clear();
      const Log last = calledFor();
      allowed.insert(allowed.end(), last.begin(), last.end());
      EXPECT_THAT(seen, testing::Each(testing::AnyOfArray(allowed))) << from << " to " << to;
    }
  }
}

}  // namespace
}  // namespace Host
