// Any frame through packet access and the whole agent. An input is a byte that picks the port, a
// byte of flags, a byte that says how often the frame is repeated, and the bytes of the frame as
// they were received: with the hardware's trailer, unless the flags say that it is plain traffic.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "PacketAccess/FrameBatch.h"
#include "fuzz/RichState.h"
#include "fuzz/SealedSystem.h"
#include "tests/Support/RunningAgent.h"
#include "tests/Support/TraceCapture.h"

namespace Fuzz {
namespace {

using Json = nlohmann::json;

enum Flag : U8 {
  outputInterface = 0x01,
  switchExtension = 0x02,
  routerExtension = 0x04,
  rewriteDscp = 0x08,
  bgpExport = 0x10,
  traces = 0x20,
  /// The frame was longer on the wire than what was received. Packet access leaves out a sampled
  /// frame whose trailer was lost so, and gives plain traffic its trailer behind what it received.
  capturedShort = 0x40,
  /// Plain traffic, to which packet access adds an empty trailer, and not a frame that the
  /// hardware sampled.
  plainFraming = 0x80,
};

constexpr U32 sampleRate = 3;
/// More than one datagram holds, and no more than a batch.
constexpr size_t mostCopies = 32;
static_assert(mostCopies <= Pexon::FrameBatch::capacity);
constexpr size_t bytesNotReceived = 1000;

struct Counters {
  explicit Counters(const Sflow::Status& status)
      : samples(status.swSamples()),
        discarded(status.samplesDiscarded()),
        pool(status.samplePool()),
        datagrams(status.datagrams()) {}

  U64 samples, discarded, pool, datagrams;
};

/// A route whose AS path makes a sample about as long as a datagram: whether it fits depends on the
/// frame and the flags.
Json longRoute() {
  const Json bgp = {{"asPath", std::vector<U32>(290, 64512)}};
  const Json path = {{"address", "10.4.0.2"}, {"interface", "Ethernet4"}, {"bgp", bgp}};
  return {{"24.0.0.0/8", Json::array({path})}};
}

/// Puts the copies of a frame into the batch as packet access receives them. Each buffer is only as
/// long as its frame needs, so that a read off either end is caught.
Pexon::Frames receive(Pexon::FrameBatch& batch, Pexon::ByteView bytes, size_t copies, U8 flags) {
  const bool plain = (flags & plainFraming) != 0;
  const size_t wireLength = bytes.size() + ((flags & capturedShort) != 0 ? bytesNotReceived : 0);
  for (size_t slot = 0; slot < copies; ++slot) {
    const size_t room = bytes.size() + (plain ? Pexon::FrameBatch::trailerBytes : 0);
    Pexon::WireWriter(batch.buffer(slot, room)).bytes(bytes);
    batch.addInPlace(slot, 0, bytes.size(), wireLength,
                     plain ? Pexon::Framing::plain : Pexon::Framing::hardware);
  }
  // Only a sampled frame whose trailer was lost is left out.
  VEK_ASSERT(batch.frames().size() == (plain || wireLength == bytes.size() ? copies : 0));
  return batch.frames();
}

/// The agent on the rich switch. It outlives an input, which leaves nothing in it but counts.
class Pipeline {
 public:
  Pipeline() {
    switch_.patch(richState);
    patch({{"sflow", {{"sampleRate", sampleRate}, {"pollingInterval", 0}}},
           {"vrfs", {{"default", {{"routes", longRoute()}}}}}});
  }

  void flagsIs(U8 flags) {
    if (std::exchange(flags_, flags) == flags) return;
    const auto has = [flags](Flag flag) { return (flags & flag) != 0; };
    const Json vrf = {{"bgp", {{"export", has(bgpExport)}}}};
    patch({{"sflow",
            {{"outputInterface", has(outputInterface)},
             {"switchExtension", has(switchExtension)},
             {"routerExtension", has(routerExtension)},
             {"rewriteDscp", has(rewriteDscp)}}},
           {"vrfs", {{"default", vrf}, {"red", vrf}}}});
  }

  void offer(U32 port, Pexon::ByteView bytes, size_t copies) {
    const Counters before(agent_.localStatus());
    const Pexon::IntfId intf("Ethernet" + std::to_string(port));
    // A batch of its own, whose buffers start empty.
    Pexon::FrameBatch batch;
    const Pexon::Frames frames = receive(batch, bytes, copies, *flags_);
    switch_.hardware().inlet(intf)->source->offer(frames);
    system_.advance(1);
    const Counters after(agent_.localStatus());

    const U64 taken = after.samples - before.samples;
    const U64 discarded = after.discarded - before.discarded;
    VEK_ASSERT(taken + discarded == 0 || taken + discarded == frames.size());
    VEK_ASSERT(after.pool - before.pool == taken * sampleRate);

    const std::vector<Testing::Datagram> datagrams = system_.takeSent(AF_INET);
    const std::vector<Testing::FlowSample> samples = flowSamplesOf(datagrams);
    VEK_ASSERT(after.datagrams - before.datagrams == datagrams.size());
    VEK_ASSERT(samples == flowSamplesOf(system_.takeSent(AF_INET6)));
    for (const Testing::FlowSample& sample : samples) check(sample, port, frames.front());

    // Only an AS path makes a sample too long. The port's next sample must own up to the loss.
    VEK_ASSERT(samples.size() == taken || (samples.empty() && (*flags_ & bgpExport) != 0));
    ports_[port].lost += static_cast<U32>(taken - samples.size());
  }

 private:
  struct Port {
    U32 received = 0;
    U32 lost = 0;
  };

  void patch(const Json& json) {
    switch_.patch(json.dump());
    Vek::eventLoop().settle();
  }

  void check(const Testing::FlowSample& sample, U32 port, const Pexon::FrameView& frame) {
    Port& counts = ports_[port];
    ++counts.received;
    VEK_ASSERT(sample.sourceId == port && sample.input == port);
    VEK_ASSERT(sample.sequenceNumber == counts.received && sample.drops == counts.lost);
    VEK_ASSERT(sample.rate == sampleRate);
    VEK_ASSERT(sample.pool == (counts.received + counts.lost) * sampleRate);
    VEK_ASSERT(sample.header);
    // The trailer, less the check sequence, and perhaps an outer header are not the frame's.
    const size_t notCounted = frame.length - sample.header->frameLength;
    VEK_ASSERT(notCounted == 4 || notCounted == 18);
    VEK_ASSERT(!std::ranges::search(frame.bytes, sample.header->bytes).empty());
  }

  SealedSystem system_;
  Host::Switch switch_;
  Testing::RunningAgent agent_{switch_};
  std::optional<U8> flags_;
  std::map<U32, Port> ports_;
};

void run(Pexon::WireReader input) {
  const U32 port = input.u8() % ethernetPorts + 1;
  const U8 flags = input.u8();
  const size_t copies = input.u8() % mostCopies + 1;

  static Pipeline pipeline;
  pipeline.flagsIs(flags);
  const Testing::TraceCapture capture((flags & traces) != 0 ? "*" : "");
  pipeline.offer(port, input.rest(), copies);
  VEK_ASSERT(Vek::reportedExceptions() == 0);
}

}  // namespace
}  // namespace Fuzz

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
  Fuzz::run(Pexon::WireReader({data, size}));
  return 0;
}
