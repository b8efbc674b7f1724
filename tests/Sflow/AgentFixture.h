#pragma once

#include <set>

#include <gmock/gmock.h>

#include "tests/Support/Collector.h"
#include "tests/Support/FrameRecorder.h"
#include "tests/Support/RunningAgent.h"
#include "tests/Support/SimulatedSystem.h"

namespace Testing {

/// A switch with two ports, set to sample every frame, poll every second and send to a collector.
/// Time is simulated. The agent runs once start() has been called.
class AgentFixture : public testing::Test {
 protected:
  using IfIndexes = std::set<U32>;

  /// What the collector received in one second during which each port got a frame.
  struct Reports {
    IfIndexes sampled;
    IfIndexes polled;
  };

  AgentFixture() {
    setenv("OMBRELYX_DISABLE", "", 1);
    patch(R"({"sflow": {"enabled": true, "sampleRate": 1, "pollingInterval": 1,
                        "vrfs": {"default": {"switchIpAddr": "192.0.2.1"}}},
              "interfaces": {"Ethernet1": {"ifIndex": 1}, "Ethernet2": {"ifIndex": 2}}})");
    collectorIs(std::to_string(collector.port()));
  }

  void TearDown() override {
    agent.reset();
    EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
  }

  void start() { agent.emplace(theSwitch); }

  void patch(const std::string& json) {
    theSwitch.patch(json);
    Vek::eventLoop().settle();
  }
  void patchSflow(const std::string& members) { patch(R"({"sflow": {)" + members + "}}"); }
  void patchDefaultVrf(const std::string& members) {
    patchSflow(R"("vrfs": {"default": {)" + members + "}}");
  }
  /// A port number, or "null".
  void collectorIs(const std::string& port) {
    patchDefaultVrf(R"("collectors": {"127.0.0.1": )" + port + "}");
  }
  void redundancyModeIs(const std::string& mode) {
    patch(R"({"redundancy": {"stateful": true, "mode": ")" + mode + R"("}})");
  }

  /// Offers a frame to a port, whether or not the hardware would sample it.
  void offer(const char* port, const Frame& frame = patternFrame(64)) {
    if (const auto inlet = theSwitch.hardware().inlet(Pexon::IntfId(port))) {
      inlet->source->offer(withTrailer(frame).bytes);
    }
  }

  Reports reports() {
    collector.takeRaw();
    offer("Ethernet1");
    offer("Ethernet2");
    system.advance(1);
    const std::vector<Datagram> datagrams = collector.take();
    Reports seen;
    for (const FlowSample& sample : flowSamplesOf(datagrams)) seen.sampled.insert(sample.input);
    for (const auto& sample : counterSamplesOf(datagrams)) seen.polled.insert(sample.sourceId);
    return seen;
  }

  static auto are(const IfIndexes& sampled, const IfIndexes& polled) {
    return testing::AllOf(testing::Field("sampled", &Reports::sampled, sampled),
                          testing::Field("polled", &Reports::polled, polled));
  }

  SimulatedSystem system;
  Collector collector;
  Host::Switch theSwitch;
  const Host::Models& models = theSwitch.models();
  Sflow::Status& published = *models.status;
  std::optional<RunningAgent> agent;
};

}  // namespace Testing
