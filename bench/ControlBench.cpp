// What everything but frames costs: polls, changes of configuration, tables, and doing nothing.

#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

#include "Vek/EventLoop.h"
#include "bench/Allocations.h"
#include "bench/Bench.h"
#include "bench/HostProcess.h"
#include "bench/LoadedAgent.h"
#include "bench/Network.h"
#include "bench/Report.h"
#include "host/StatusReport.h"
#include "tests/Support/Collector.h"
#include "tests/Support/SimulatedSystem.h"
#include "tests/Support/TemporaryDirectory.h"

namespace Bench {
namespace {

using benchmark::State;
using std::to_string;

constexpr size_t fewPorts = 512;
constexpr size_t manyPorts = 4096;
constexpr U32 usualPollingInterval = 30;

/// What is held to be "the same cost", given the caches that a larger state misses.
constexpr double sameCost = 1.5;

/// sflow-host on a network, with a collector.
struct Site {
  explicit Site(const Network::Shape& shape) : network(shape, collector.port()) {}

  /// Whether the hardware has been told to sample the network's last port.
  bool samplesLastPort() {
    host.run("status");
    const std::string& status = host.lastReply();
    const size_t hardware = status.find(R"("hwConfig":{"enabled":true)");
    return status.find("\"Ethernet" + to_string(network.shape().ports) + '"', hardware) !=
           status.npos;
  }

  Vek::Seconds patchSflow(const std::string& members) {
    return host.run(R"({"sflow":{)" + members + "}}");
  }

  Testing::Collector collector;
  Network network;
  HostProcess host{network.stateFile()};
};

/// Two ports are in a LAG, so that every kind of counter record is sent.
void polls(State& state) {
  Testing::SimulatedSystem system;
  Testing::Collector collector;
  LoadedAgent agent(
      Network({.ports = fewPorts, .pollingInterval = 1}, collector.port()).stateFile());
  agent.theSwitch().patch(R"({"interfaces": {"Port-Channel1": {"ifIndex": 1000001},
                                             "Ethernet1": {"lag": "Port-Channel1", "lacp": {}},
                                             "Ethernet2": {"lag": "Port-Channel1", "lacp": {}}}})");
  constexpr Vek::Seconds firstResolutionIsOver = 20;
  system.advance(firstResolutionIsOver);
  collector.takeRaw();

  U64 allocated = 0;
  size_t polled = 0;
  while (state.KeepRunning()) {
    const U64 before = allocations();
    const Vek::Seconds taken = cpuTimeOf([&] { system.advance(1); });
    allocated += allocations() - before;
    state.SetIterationTime(taken);
    const auto samples = collector.takeCounterSamples();
    require(samples.size() >= fewPorts &&
                std::ranges::any_of(samples, [](const auto& sample) { return !!sample.lagPort; }),
            "every port is polled at every tick");
    polled += samples.size();
  }
  report({"Heap allocations of polling",
          static_cast<double>(allocated) / static_cast<double>(polled), 0, "a poll", Row::count});
}

/// The smaller switch goes off and on as often as it takes to do so with as many ports.
void toggling(State& state) {
  Site few({.ports = fewPorts, .pollingInterval = usualPollingInterval});
  Site many({.ports = manyPorts, .pollingInterval = usualPollingInterval});
  const auto toggle = [](Site& site) {
    return [&site](size_t /*turn*/) {
      Vek::Seconds taken = 0;
      for (size_t ports = 0; ports < manyPorts; ports += site.network.shape().ports) {
        taken += site.patchSflow(R"("enabled":false)");
        taken += site.patchSflow(R"("enabled":true)");
      }
      return taken;
    };
  };
  few.patchSflow(R"("enabled":false)");
  require(!few.samplesLastPort(), "sampling stops");
  few.patchSflow(R"("enabled":true)");
  const Comparison cost = interleave(state, toggle(many), toggle(few));
  require(few.samplesLastPort() && many.samplesLastPort(), "sampling starts again");
  report({"Disabling and enabling, for each port, 4096 ports to 512", cost.ratio(), sameCost, "x"});
}

/// The host's own copy of the routes, and what its heap keeps of the loading, count as tables too.
void tableMemory(State& state, const Scale& scale) {
  while (state.KeepRunning()) {
    const Site without({});
    const Site with({.routes = scale.ipv4Routes, .distinctPaths = scale.distinctPaths});
    state.SetIterationTime(with.host.cpuTime());
    report({"Memory for " + to_string(scale.ipv4Routes) + " BGP routes with " +
                to_string(scale.distinctPaths) + " paths",
            with.host.residentMegabytes() - without.host.residentMegabytes(), 256, "MB",
            Row::count});
  }
}

Network::Shape routedShape(size_t routes) {
  constexpr size_t routesPerPath = 10;
  return {.routes = routes, .distinctPaths = routes / routesPerPath};
}

void loading(State& state, const Scale& scale) {
  constexpr size_t factor = 4;
  const Testing::Collector collector;
  const Network none({}, collector.port());
  const Network part(routedShape(scale.loadedRoutes / factor), collector.port());
  const Network whole(routedShape(scale.loadedRoutes), collector.port());
  const auto loadRoutes = [&](const Network& network) {
    return HostProcess(network.stateFile()).cpuTime() - HostProcess(none.stateFile()).cpuTime();
  };
  const Comparison cost = interleave(
      state, [&](size_t) { return loadRoutes(whole); },
      [&](size_t) { return factor * loadRoutes(part); });
  report({"Loading, for each route, " + to_string(whole.shape().routes) + " routes to " +
              to_string(part.shape().routes),
          cost.ratio(), sameCost, "x"});
}

void patching(State& state, const Scale& scale) {
  Site without({});
  Site with(routedShape(scale.loadedRoutes));
  const auto patch = [](Site& site) {
    return
        [&site](size_t turn) { return site.patchSflow(R"("sampleRate":)" + to_string(turn + 2)); };
  };
  report({"A patch to sflow, " + to_string(scale.loadedRoutes) + " routes to none",
          interleave(state, patch(with), patch(without)).ratio(), sameCost, "x"});
}

void idling(State& state, const Scale& scale) {
  Site site({.ports = fewPorts, .pollingInterval = usualPollingInterval});
  require(site.samplesLastPort(), "the ports are sampled");
  while (state.KeepRunning()) {
    // The host is to have gone to sleep after its reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Vek::Seconds start = Vek::now();
    const Vek::Seconds cpuBefore = site.host.cpuTime();
    const U64 before = site.host.sleeps();
    std::this_thread::sleep_for(std::chrono::seconds(scale.idleSeconds));
    const U64 wakeUps = site.host.sleeps() - before;
    state.SetIterationTime(site.host.cpuTime() - cpuBefore);
    require(wakeUps != 0, "an idle host sleeps");

    // A tick a second, and the resolver's clock, which runs for minutes, once.
    const Vek::Seconds watched = Vek::now() - start;
    report({"Idle with 512 ports for " + to_string(scale.idleSeconds) + " s",
            static_cast<double>(wakeUps), std::ceil(watched) + 1, "wake-ups", Row::count});
  }
  report({"Resident memory of sflow-host with 512 sampled ports", site.host.residentMegabytes(), 32,
          "MB", Row::count});
}

struct StartAndStop {
  /// From the start until the host is ready, and from its reply to `quit` until it is gone.
  Vek::Seconds taken;
  /// All that the host's threads spent meanwhile, without the waits: the last tick's after `quit`,
  /// and the kernel's grace periods at the closes of packet sockets.
  Vek::Seconds cpuTime;
};

StartAndStop startAndStop(const std::filesystem::path& stateFile, const SharedNetwork& network) {
  const Vek::Seconds start = Vek::now();
  HostProcess host(stateFile, network);
  const Vek::Seconds ready = Vek::now() - start;
  const Vek::Seconds gone = host.quit();
  return {.taken = ready + gone, .cpuTime = host.cpuTime()};
}

/// A network with the devices that devicePorts() names, in veth pairs, which receive nothing.
std::string deviceLayout(size_t devices) {
  std::ostringstream layout;
  layout << "printf '";
  for (size_t device = 1; device <= devices; device += 2) {
    layout << "link add device" << device << " type veth peer name device" << device + 1 << "\\n";
  }
  layout << "' | ip -batch -";
  return layout.str();
}

/// Every port samples a device of its own, which the host opens a packet socket for.
std::filesystem::path devicePorts(const Testing::TemporaryDirectory& directory, size_t ports) {
  std::ostringstream state;
  state << R"({"sflow": {"enabled": true, "sampleRate": 1000000,)"
        << R"("vrfs": {"default": {"switchIpAddr": "192.0.2.1",)"
        << R"("collectors": {"127.0.0.1": 6343}}}}, "interfaces": {)";
  for (size_t port = 1; port <= ports; ++port) {
    state << (port == 1 ? "" : ",") << R"("Ethernet)" << port << R"(": {"ifIndex": )" << port
          << R"(, "device": "device)" << port << R"("})";
  }
  state << "}}";
  return directory.write("devices" + to_string(ports) + ".json", state.str());
}

/// What a port's device adds to the CPU time that the host takes to start and end. What the host
/// waits for, the last tick and the kernel's grace period at each close of a packet socket, grows
/// with no port and differs by tens of milliseconds from run to run; the iteration's time, that of
/// the host with the most ports, includes it. The hosts take turns, so that noise hits them alike.
void devices(State& state) {
  constexpr size_t fewDevices = 100;
  constexpr size_t manyDevices = 1000;
  const Testing::TemporaryDirectory directory;
  const std::array files{devicePorts(directory, 0), devicePorts(directory, fewDevices),
                         devicePorts(directory, manyDevices)};
  const SharedNetwork network(deviceLayout(manyDevices));
  std::array<Vek::Seconds, files.size()> total{};
  for (size_t iteration = 0; state.KeepRunning(); ++iteration) {
    for (size_t turn = 0; turn < files.size(); ++turn) {
      const size_t which = (turn + iteration) % files.size();
      const StartAndStop measured = startAndStop(files[which], network);
      total[which] += measured.cpuTime;
      if (which == files.size() - 1) state.SetIterationTime(measured.taken);
    }
  }
  const Comparison perDevice{.subject = (total[2] - total[0]) / manyDevices,
                             .yardstick = (total[1] - total[0]) / fewDevices};
  state.counters["ratio"] = perDevice.ratio();
  report({"Starting and stopping, for each device port, 1000 ports to 100", perDevice.ratio(),
          sameCost, "x"});
}

/// More than the agent can send in a second: every one of 4096 ports is polled every second, and
/// each datagram goes to 250 collectors.
std::filesystem::path overloadingState(const Testing::TemporaryDirectory& directory) {
  constexpr size_t ports = 4096;
  constexpr int collectors = 250;
  std::ostringstream state;
  state << R"({"sflow": {"enabled": true, "pollingInterval": 1,)"
        << R"("vrfs": {"default": {"switchIpAddr": "192.0.2.1", "collectors": {)";
  for (int address = 1; address <= collectors; ++address) {
    state << (address == 1 ? "" : ",") << "\"127.0.0." << address << "\": 6343";
  }
  state << R"(}}}}, "interfaces": {)";
  for (size_t port = 1; port <= ports; ++port) {
    state << (port == 1 ? "" : ",") << R"("Ethernet)" << port << R"(": {"ifIndex": )" << port
          << "}";
  }
  state << "}}";
  return directory.write("overloading.json", state.str());
}

/// The host goes on listening to its commands and signals while its agent falls behind.
void fallingBehind(State& state) {
  constexpr int asks = 5;
  constexpr auto betweenAsks = std::chrono::milliseconds(300);
  const Testing::TemporaryDirectory directory;
  const std::filesystem::path stateFile = overloadingState(directory);
  Vek::Seconds slowestReply = 0;
  Vek::Seconds slowestEnd = 0;
  while (state.KeepRunning()) {
    HostProcess host(stateFile, true);
    for (int ask = 0; ask < asks; ++ask) {
      std::this_thread::sleep_for(betweenAsks);
      const Vek::Seconds asked = Vek::now();
      host.run("status");
      slowestReply = std::max(slowestReply, Vek::now() - asked);
    }
    require(host.lastReply().find(R"("datagrams":0,)") == std::string::npos, "the agent sends");
    const Vek::Seconds taken = host.end(SIGTERM);
    slowestEnd = std::max(slowestEnd, taken);
    state.SetIterationTime(taken);
  }
  report({"Slowest reply to status while the agent has fallen behind", slowestReply, 1, "s"});
  report({"Exit on SIGTERM while the agent has fallen behind", slowestEnd, 2, "s"});
}

/// Half of a VRF's collectors of each family, as the agent publishes them once resolved.
Vek::Ptr<Sflow::Status> statusWithCollectors(size_t collectors) {
  const auto status = Vek::make<Sflow::Status>("status");
  const auto vrf = status->sflowVrfStatusIs(L3::VrfName("default"));
  for (U32 collector = 0; collector < collectors; ++collector) {
    const std::string host = "collector" + to_string(collector) + ".example";
    if (collector % 2 == 0) {
      vrf->collectorIpAndPortIs(host, {Pexon::IpAddr::copyFromBuffer(&collector), 6343});
    } else {
      std::array<U8, 16> ipv6{0x20, 0x01, 0x0d, 0xb8};
      std::memcpy(ipv6.data() + 12, &collector, sizeof(collector));
      vrf->collectorIp6AndPortIs(host, {Pexon::Ip6Addr::copyFromBuffer(ipv6.data()), 6343});
    }
  }
  return status;
}

void statusReports(State& state) {
  constexpr size_t factor = 8;
  constexpr size_t collectors = 64000;
  const Vek::Ptr<Sflow::Status> many = statusWithCollectors(collectors);
  const Vek::Ptr<Sflow::Status> few = statusWithCollectors(collectors / factor);
  const auto hwConfig = Vek::make<Sflow::HwConfig>();
  const auto report = [&hwConfig](const Sflow::Status& status) {
    return cpuTimeOf([&] { benchmark::DoNotOptimize(Host::statusLine(status, *hwConfig)); });
  };
  const Comparison cost = interleave(
      state, [&](size_t) { return report(*many); }, [&](size_t) { return factor * report(*few); });
  Bench::report({"A status, for each collector, " + to_string(collectors) + " collectors to " +
                     to_string(collectors / factor),
                 cost.ratio(), sameCost, "x"});
}

}  // namespace

void registerControlBenchmarks(const Scale& scale) {
  const size_t rounds = scale.rounds;
  add("polls", 50 * rounds, polls);
  add("toggle", 20 * rounds, toggling);
  add("routes/memory", 1, [=](State& state) { tableMemory(state, scale); });
  add("routes/load", rounds, [=](State& state) { loading(state, scale); });
  add("routes/patch", 500 * rounds, [=](State& state) { patching(state, scale); });
  add("idle", 1, [=](State& state) { idling(state, scale); });
  add("devices", 3 * rounds, devices);
  add("behind", rounds, fallingBehind);
  add("status", 4 * rounds, statusReports);
}

}  // namespace Bench
