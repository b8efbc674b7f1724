// What a frame costs, from packet access to the socket, against the floor.

#include <pcap/pcap.h>

#include "bench/Allocations.h"
#include "bench/Bench.h"
#include "bench/Floor.h"
#include "bench/HostProcess.h"
#include "bench/LoadedAgent.h"
#include "bench/Network.h"
#include "bench/Report.h"
#include "tests/Support/Collector.h"

namespace Bench {
namespace {

using Pexon::ByteView;
using Testing::Bytes;

struct Case {
  std::string name;
  std::string description;
  Network::Shape shape;
  double target;
};

/// A case's switch, its collector and its frames, which lie in a row, each with its trailer.
struct Traffic {
  static constexpr size_t stride = Network::frameSize + 8;

  Traffic(const Network::Shape& shape, size_t count) : network(shape, collector.port()) {
    bytes.reserve(count * stride);
    for (size_t i = 0; i < count; ++i) {
      std::ranges::copy(network.randomFrame().sampled(), back_inserter(bytes));
    }
  }

  size_t size() const { return bytes.size() / stride; }
  ByteView frames(size_t first, size_t count) const {
    return ByteView(bytes).subspan(first * stride, count * stride);
  }

  Testing::Collector collector;
  Network network;
  Bytes bytes;
};

/// Frames come through packet access, in this process. They are in the cache, as those are that
/// the kernel has just delivered, so that waiting for them does not raise the floor.
class Offered {
 public:
  static constexpr size_t sliceSize = 512;

  explicit Offered(const Traffic& traffic)
      : traffic_(traffic), agent_(traffic.network.stateFile()) {
    for (size_t i = 0; i < sliceSize; ++i) {
      frames_[i] = ByteView(arrived_).subspan(i * Traffic::stride, Traffic::stride);
    }
  }

  Vek::Seconds runAgent(size_t first) {
    constexpr size_t batch = Pexon::FrameBatch::capacity;
    std::array<Vek::Ptr<Pexon::FedSource>, sliceSize / batch> ports;
    for (auto& port : ports) {
      port = agent_.theSwitch().hardware().inlet(traffic_.network.inputPort(turn_++))->source;
    }
    arrive(first);
    return cpuTimeOf([&] {
      const U64 before = allocations();
      for (size_t i = 0; i < ports.size(); ++i) {
        ports[i]->offer(Pexon::Frames(frames_).subspan(i * batch, batch));
      }
      allocations_ += allocations() - before;
      offered_ += sliceSize;
    });
  }

  Vek::Seconds runFloor(size_t first, Floor& floor, const U16* sampleSizes) {
    arrive(first);
    return cpuTimeOf([&] {
      for (const Pexon::FrameView& frame : frames_) floor.add(frame.bytes.data(), *sampleSizes++);
    });
  }

  double allocationsPerFrame() const {
    return static_cast<double>(allocations_) / static_cast<double>(offered_);
  }

 private:
  void arrive(size_t first) {
    std::ranges::copy(traffic_.frames(first, sliceSize), arrived_.begin());
  }

  const Traffic& traffic_;
  LoadedAgent agent_;
  Bytes arrived_ = Bytes(sliceSize * Traffic::stride);
  std::array<Pexon::FrameView, sliceSize> frames_;
  size_t turn_ = 0;
  U64 offered_ = 0;
  U64 allocations_ = 0;
};

/// Frames come from capture files, which sflow-host replays and the floor reads in the same way.
class Replayed {
 public:
  const size_t sliceSize;

  Replayed(const Traffic& traffic, size_t framesPerCapture)
      : sliceSize(framesPerCapture), network_(traffic.network), host_(network_.stateFile()) {
    const Capture format(pcap_open_dead(DLT_EN10MB, Network::frameSize), &pcap_close);
    const pcap_pkthdr header{.caplen = Network::frameSize, .len = Network::frameSize};
    for (size_t first = 0; first < traffic.size(); first += sliceSize) {
      pcap_dumper_t* file = pcap_dump_open(format.get(), path(first).c_str());
      require(file != nullptr, "a capture file can be written");
      for (size_t i = first; i < first + sliceSize; ++i) {
        pcap_dump(reinterpret_cast<U8*>(file), &header, traffic.frames(i, 1).data());
      }
      pcap_dump_close(file);
    }
  }

  Vek::Seconds runAgent(size_t first) {
    const Pexon::IntfId port = network_.inputPort(first / sliceSize);
    return host_.run("replay " + port.stringValue() + ' ' + path(first));
  }

  Vek::Seconds runFloor(size_t first, Floor& floor, const U16* sampleSizes) {
    return cpuTimeOf([&] {
      std::FILE* file = std::fopen(path(first).c_str(), "rb");
      require(file != nullptr, "a capture file can be read");
      std::setvbuf(file, readBuffer_.data(), _IOFBF, readBuffer_.size());
      std::array<char, PCAP_ERRBUF_SIZE> error;
      const Capture capture(pcap_fopen_offline(file, error.data()), &pcap_close);
      pcap_pkthdr* header = nullptr;
      const U8* frame = nullptr;
      while (pcap_next_ex(capture.get(), &header, &frame) == 1) floor.add(frame, *sampleSizes++);
    });
  }

 private:
  using Capture = std::unique_ptr<pcap, void (*)(pcap*)>;

  std::string path(size_t first) const { return captures_.path() / std::to_string(first); }

  const Network& network_;
  HostProcess host_;
  Testing::TemporaryDirectory captures_;
  std::vector<char> readBuffer_ = std::vector<char>(size_t{64} * 1024);
};

void checkSample(const Testing::FlowSample& sample, ByteView frame, const Network& network) {
  const bool routed = network.shape().routes != 0;
  const bool forwarded = routed || network.shape().macAddresses != 0;
  require(sample.header && std::ranges::equal(sample.header->bytes, frame.first(sampledBytes)),
          "each frame is sampled in turn (is net.core.rmem_max at least 4194304?)");
  require(sample.extendedSwitch.has_value() == forwarded && sample.router.has_value() == routed &&
              sample.gateway.has_value() == routed,
          "a sample has the records of its case");
  require(!forwarded || network.isOutputIfIndex(sample.output), "a sample names its output port");
  require(!routed || (sample.router->srcMask != 0 && sample.gateway->srcAs != 0 &&
                      !sample.gateway->dstAsPath.empty()),
          "a sample tells of the routes to its source and its destination");
}

/// Runs the frames through the agent until it has sent a sample of each, checks all of these, and
/// returns their sizes. It takes one slice more than there are, to push the last samples out.
template <class Feed>
std::vector<U16> surveySamples(Traffic& traffic, Feed& feed) {
  std::vector<U16> sizes;
  for (size_t first = 0; first <= traffic.size(); first += feed.sliceSize) {
    feed.runAgent(first % traffic.size());
    for (const Bytes& datagram : traffic.collector.takeRaw()) {
      Pexon::WireReader samples(ByteView(datagram).subspan(datagramHeadSize));
      for (const Testing::FlowSample& sample : Testing::decodeDatagram(datagram).flowSamples) {
        checkSample(sample, traffic.frames(sizes.size() % traffic.size(), 1), traffic.network);
        samples.skip(sizeof(U32));
        sizes.push_back(static_cast<U16>(2 * sizeof(U32) + samples.bytes(samples.u32()).size()));
      }
    }
  }
  require(sizes.size() >= traffic.size(), "no sample is lost");
  sizes.resize(traffic.size());
  return sizes;
}

/// What the collector has got from the two senders.
struct Received {
  struct Total {
    double datagrams = 0;
    double sampleBytes = 0;
  };

  /// The floor writes no version.
  void take(Testing::Collector& collector) {
    for (const Bytes& datagram : collector.takeRaw()) {
      Total& total = Pexon::WireReader(datagram).u32() == 0 ? floor : agent;
      ++total.datagrams;
      total.sampleBytes += static_cast<double>(datagram.size() - datagramHeadSize);
    }
  }

  Total agent;
  Total floor;
};

/// The collector is emptied between slices, off the clock, so no send finds it full or wakes it.
template <class Feed>
double compareWithFloor(benchmark::State& state, Traffic& traffic, Feed& feed) {
  const std::vector<U16> sampleSizes = surveySamples(traffic, feed);
  Floor floor(traffic.collector.ipAndPort());
  Received received;
  const auto firstOf = [&](size_t slice) { return slice * feed.sliceSize % traffic.size(); };
  const Vek::Seconds start = Vek::now();
  const Comparison cost = interleave(
      state,
      [&](size_t slice) {
        const Vek::Seconds taken = feed.runAgent(firstOf(slice));
        received.take(traffic.collector);
        return taken;
      },
      [&](size_t slice) {
        const Vek::Seconds taken =
            feed.runFloor(firstOf(slice), floor, &sampleSizes[firstOf(slice)]);
        received.take(traffic.collector);
        return taken;
      });

  // Either may hold a datagram back at each end, and a tick sends one of the agent's early: the
  // agent's last datagram of the survey may come in the first slice while the floor holds its last
  // one back, and their bytes differ by up to two datagrams.
  const double slack = 2 + std::ceil(Vek::now() - start);
  require(std::abs(received.agent.datagrams - received.floor.datagrams) <= slack &&
              std::abs(received.agent.sampleBytes - received.floor.sampleBytes) <=
                  2 * Floor::datagramSize,
          "agent and floor send the same bytes in as many datagrams");

  const auto frames = static_cast<double>(state.iterations() * feed.sliceSize);
  state.counters["agent ns/frame"] = cost.subject * 1e9 / frames;
  state.counters["floor ns/frame"] = cost.yardstick * 1e9 / frames;
  state.counters["bytes/sample"] = received.agent.sampleBytes / frames;
  return cost.ratio();
}

void offer(benchmark::State& state, const Case& test, const Scale& scale) {
  Traffic traffic(test.shape, scale.frames);
  Offered feed(traffic);
  report({test.description, compareWithFloor(state, traffic, feed), test.target, "x floor"});

  report({"  heap allocations", feed.allocationsPerFrame(), 0, "a frame", Row::count});
}

void replay(benchmark::State& state, const Case& test, const Scale& scale) {
  Traffic traffic(test.shape, scale.frames);
  Replayed feed(traffic, scale.framesPerCapture);
  report(
      {"  replayed by sflow-host", compareWithFloor(state, traffic, feed), test.target, "x floor"});
}

}  // namespace

void registerFrameBenchmarks(const Scale& scale) {
  using std::to_string;
  const std::array<Case, 4> cases{{
      {"header", "Header only", {}, 1.25},
      {"bridged",
       "Bridged, switch record, " + to_string(scale.macAddresses) + " MAC addresses",
       {.macAddresses = scale.macAddresses},
       1.5},
      {"ipv4",
       "Routed, four records, " + to_string(scale.ipv4Routes) + " IPv4 routes",
       {.routes = scale.ipv4Routes, .distinctPaths = scale.distinctPaths},
       2},
      {"ipv6",
       "Routed, four records, " + to_string(scale.ipv6Routes) + " IPv6 routes",
       {.routes = scale.ipv6Routes, .distinctPaths = scale.distinctPaths, .ipv6 = true},
       2},
  }};
  const size_t frames = scale.rounds * scale.frames;
  for (const Case& test : cases) {
    add("offer/" + test.name, frames / Offered::sliceSize,
        [=](benchmark::State& state) { offer(state, test, scale); });
    add("replay/" + test.name, frames / scale.framesPerCapture,
        [=](benchmark::State& state) { replay(state, test, scale); });
  }
}

}  // namespace Bench
