#pragma once

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "tests/EndToEnd/Process.h"
#include "tests/Support/Capture.h"
#include "tests/Support/Collector.h"
#include "tests/Support/Frame.h"

namespace Testing {

using Json = nlohmann::json;

/// The built host and plug-in as a child process, and a collector on loopback. The switch has two
/// ports in VLAN 1, samples every frame and polls every second.
///
/// Time is real, so nothing here waits to see that something does not happen. A test tells its
/// phases apart by the size of their frames, and checks at the end which sizes have arrived.
class HostFixture : public testing::Test {
 protected:
  static inline const Json ok = {{"ok", true}};
  static inline const std::string program = "'" HOST_PROGRAM "'";

  HostFixture() { collectAt("default", "127.0.0.1", collector); }

  void collectAt(const std::string& vrf, const std::string& address, const Collector& socket) {
    state["sflow"]["vrfs"][vrf]["collectors"][address] = socket.port();
  }

  /// Runs a shell command in a directory that holds `state` as state.json.
  void launch(const std::string& command) {
    directory.write("state.json", state.dump());
    host.emplace(command, directory.path());
  }

  void start() { launch(program + " state.json"); }

  Json run(const std::string& line) {
    host->writeLine(line);
    return Json::parse(host->readLine());
  }

  void patch(const Json& change) { EXPECT_EQ(run(change.dump()), ok) << change; }
  Json status() { return run("status").at("status"); }

  /// Writes a capture file, and returns the command that replays it.
  std::string replayOf(const Frame& frame, int count = 1, const std::string& port = "Ethernet1") {
    std::string capture = pcapHeader();
    for (int i = 0; i < count; ++i) capture += pcapRecord(frame.bytes());
    const std::string name = std::to_string(++captures_) + ".pcap";
    directory.write(name, capture);
    return "replay " + port + " " + name;
  }

  /// Offers Ethernet1 a frame of that size, and returns whether the hardware sampled it.
  bool offer(size_t size) { return run(replayOf({.size = size})).at("sampled") == 1; }

  /// A sanitizer's finding, a leak included, shows in the exit status and on standard error.
  void expectCleanExit() {
    EXPECT_EQ(host->exitStatus(), 0);
    EXPECT_EQ(host->errors(), "");
    EXPECT_EQ(host->unreadOutput(), "");
  }

  void quit() {
    EXPECT_EQ(run("quit"), ok);
    expectCleanExit();
  }

  /// Everything that the collector has received so far.
  const std::vector<Datagram>& received() {
    std::ranges::move(collector.take(), std::back_inserter(received_));
    return received_;
  }

  /// The size of the frame in each flow sample so far.
  std::vector<U32> sampledSizes() {
    std::vector<U32> sizes;
    for (const FlowSample& sample : flowSamplesOf(received())) {
      sizes.push_back(sample.header->frameLength - sample.header->stripped);
    }
    return sizes;
  }

  void awaitSample(U32 size) {
    waitUntil("a flow sample", [&] { return std::ranges::count(sampledSizes(), size) > 0; });
  }

  /// Waits for a counter sample of the port that is newer than any received so far.
  CounterSample nextCounters(U32 ifIndex) {
    size_t next = counterSamplesOf(received()).size();
    std::vector<CounterSample> samples;
    waitUntil("a counter sample", [&] {
      samples = counterSamplesOf(received());
      while (next < samples.size() && samples[next].sourceId != ifIndex) ++next;
      return next < samples.size();
    });
    return samples[next];
  }

  TemporaryDirectory directory;
  Collector collector;
  Json state = R"({
      "sflow": {"enabled": true, "sampleRate": 1, "pollingInterval": 1,
                "vrfs": {"default": {"switchIpAddr": "192.0.2.1"}}},
      "interfaces": {"Ethernet1": {"ifIndex": 1}, "Ethernet2": {"ifIndex": 2}}})"_json;
  std::optional<Process> host;

 private:
  std::vector<Datagram> received_;
  int captures_ = 0;
};

}  // namespace Testing
