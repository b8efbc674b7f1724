#include "host/Hardware.h"

#include <cerrno>
#include <sstream>

namespace Host {
namespace {

/// The device merges frames, or lets them pass merged, and nothing can split them again.
std::string mergedFramesNotice(Pexon::IntfId intf, const std::string& device, size_t length,
                               U32 mtu) {
  std::ostringstream notice;
  notice << intf << " samples merged frames, not frames: its device " << device << " handed over "
         << length << " bytes at once, more than its MTU of " << mtu << " allows. 'ethtool -K "
         << device << " gro off lro off' stops the merging; for a "
         << "virtual device, also 'tso off gso off' on the sending side";
  return notice.str();
}

/// Tells of the frames of a port that the kernel dropped, at most once a minute: how many since
/// it last told.
class DropNotice {
 public:
  DropNotice(Say say, Pexon::IntfId intf, std::string device)
      : say_(std::move(say)), intf_(intf), device_(std::move(device)) {}

  void operator()(U64 dropped) {
    constexpr Vek::Seconds interval = 60;
    const Vek::Seconds now = Vek::now();
    if (dropped == told_ || now < nextNotice_) return;
    nextNotice_ = now + interval;
    std::ostringstream notice;
    notice << intf_ << " lost " << dropped - told_ << " sampled frames of its device " << device_
           << ", which the kernel dropped because the host read them too slowly; a larger "
           << "sampleRate helps";
    told_ = dropped;
    say_(notice.str());
  }

 private:
  Say say_;
  Pexon::IntfId intf_;
  std::string device_;
  U64 told_ = 0;
  Vek::Seconds nextNotice_ = 0;
};

}  // namespace

Hardware::Hardware(Vek::Ptr<const Sflow::HwConfig> config, Vek::Ptr<Sflow::HwStatus> status,
                   Say say)
    : Observer(std::move(config)), status_(std::move(status)), say_(std::move(say)) {
  programAll();
}

void Hardware::checkDevice(const PortWiring& wiring) {
  if (wiring.device.empty()) return;
  const Vek::Expect expect(Vek::ErrnoException::id);
  const Vek::Descriptor socket(Pexon::socketAt(AF_PACKET, SOCK_RAW, 0, wiring.netns));
  if (socket && Pexon::deviceIndex(socket.get(), wiring.device) != 0) return;
  const int error = errno;
  throw Vek::ErrnoException(error, "cannot open " + wiring.device);
}

Hardware::WiredPort Hardware::wire(Pexon::IntfId intf, const PortWiring& wiring) const {
  if (wiring.device.empty()) {
    return {wiring, Vek::make<Pexon::FedSource>(), Vek::make<Interface::EthIntfCounter>()};
  }
  const auto source = Vek::make<Pexon::DeviceSource>(wiring.device, wiring.framing);
  // The source may outlive the hardware in the agent's hands, so it gets a copy of `say`.
  source->mergedFramesHandlerIs([say = say_, intf, device = wiring.device](size_t length, U32 mtu) {
    say(mergedFramesNotice(intf, device, length, mtu));
  });
  source->droppedFramesHandlerIs(DropNotice(say_, intf, wiring.device));
  return {wiring, source, Vek::make<DeviceCounter>(wiring.device)};
}

Hardware::Port Hardware::portIs(Pexon::IntfId intf, const PortWiring& wiring) {
  WiredPort& port = ports_[intf];
  if (!port.source || port.wiring.device != wiring.device ||
      port.wiring.framing != wiring.framing) {
    port = wire(intf, wiring);
    program(intf);
  }
  // The source is moved by the agent, which follows the port's local status.
  if (const auto counter = Vek::dynamicCast<DeviceCounter>(port.counter)) {
    counter->netnsIs(wiring.netns);
  }
  return {port.source, port.counter};
}

void Hardware::portDel(Pexon::IntfId intf) { ports_.erase(intf); }

void Hardware::stop() {
  stopped_ = true;
  programAll();
}

std::optional<Hardware::Inlet> Hardware::inlet(Pexon::IntfId intf) const {
  const auto port = ports_.find(intf);
  if (port == ports_.end()) return std::nullopt;
  const Framing framing = port->second.wiring.framing;
  return Inlet{port->second.source, framing, rate(intf, framing)};
}

U32 Hardware::rate(Pexon::IntfId intf, Framing framing) const {
  const Sflow::HwConfig& config = *notifier();
  if (stopped_ || !config.enabled() || !config.runIntf(intf) || config.sampleRate() == 0) return 0;
  return framing == Framing::plain ? config.sampleRate() : 1;
}

void Hardware::program(Pexon::IntfId intf) {
  const std::optional<Inlet> port = inlet(intf);
  if (!port) return;
  if (const auto device = Vek::dynamicCast<Pexon::DeviceSource>(port->source)) {
    device->sampleRateIs(port->rate);
  }
}

void Hardware::programAll() {
  status_->sampleRateIs(notifier()->sampleRate());
  for (const auto& [intf, port] : ports_) program(intf);
}

}  // namespace Host
