#include "host/Hardware.h"

#include <fcntl.h>
#include <linux/nsfs.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>

#include "host/NamespaceFolder.h"

namespace Host {
namespace {

/// " in NETNS", or nothing for the host's own namespace.
std::string inNamespace(const Pexon::NamespaceName& netns) {
  return netns.empty() ? "" : " in " + netns.stringValue();
}

/// The device merges frames, or lets them pass merged, and nothing can split them again.
std::string mergedFramesNotice(Pexon::IntfId intf, const PortWiring& wiring, size_t length,
                               U32 mtu) {
  // A device in a namespace is seen only from inside it.
  const std::string command = wiring.netns.empty() ? "ethtool -K " + wiring.device
                                                   : "ip netns exec " + wiring.netns.stringValue() +
                                                         " ethtool -K " + wiring.device;
  std::ostringstream notice;
  notice << intf << " samples merged frames, not frames: its device " << wiring.device
         << " handed over " << length << " bytes at once, more than its MTU of " << mtu
         << " allows. '" << command << " gro off lro off' stops the merging; for a "
         << "virtual device, also 'tso off gso off' on the sending side";
  return notice.str();
}

/// Tells of the frames of a port that were lost, at most once a minute: how many since it last
/// told, those that the kernel dropped and those that the host had no memory to take. A notice
/// that cannot be made for want of memory is told with the next.
class DropNotice {
 public:
  DropNotice(Say say, Pexon::IntfId intf, std::string device)
      : say_(std::move(say)), intf_(intf), device_(std::move(device)) {}

  void operator()(U64 dropped, U64 untaken) {
    constexpr Vek::Seconds interval = 60;
    const Vek::Seconds now = Vek::now();
    if ((dropped == toldDropped_ && untaken == toldUntaken_) || now < nextNotice_) return;
    try {
      if (dropped != toldDropped_) {
        std::ostringstream notice;
        notice << intf_ << " lost " << dropped - toldDropped_ << " sampled frames of its device "
               << device_ << ", which the kernel dropped because the host read them too slowly; "
               << "a larger sampleRate helps";
        say_(notice.str());
        toldDropped_ = dropped;
      }
      if (untaken != toldUntaken_) {
        std::ostringstream notice;
        notice << intf_ << " lost " << untaken - toldUntaken_ << " sampled frames of its device "
               << device_ << ", which the host had no memory to take";
        say_(notice.str());
        toldUntaken_ = untaken;
      }
      nextNotice_ = now + interval;
    } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): told with the next look
    }
  }

 private:
  Say say_;
  Pexon::IntfId intf_;
  std::string device_;
  U64 toldDropped_ = 0;
  U64 toldUntaken_ = 0;
  Vek::Seconds nextNotice_ = 0;
};

/// What the port's source has to say about its device.
std::string deviceNotice(Pexon::IntfId intf, const PortWiring& wiring, int error) {
  const std::string device = " its device " + wiring.device + inNamespace(wiring.netns);
  if (error == 0) return intf.stringValue() + " has" + device + " again";
  if (error == ENODEV) return intf.stringValue() + " waits for" + device;
  if (Vek::lacksResources(error)) {
    return intf.stringValue() + " waits to open" + device + ": " + std::strerror(error);
  }
  return intf.stringValue() + " cannot open" + device + ": " + std::strerror(error);
}

/// Why a file under the namespace folder could not be entered: a file that is there but holds no
/// network namespace is told as such.
std::string namespaceFailure(const Pexon::NamespaceName& netns, int error) {
  if (error != EINVAL || !Pexon::isValidNamespaceName(netns.stringValue())) {
    return std::strerror(error);
  }
  const std::string path = std::string(netnsFolder) + '/' + netns.stringValue();
  const Vek::Descriptor file(Vek::system().open(path.c_str(), O_RDONLY | O_NONBLOCK));
  if (file && Vek::system().ioctl(file.get(), NS_GET_NSTYPE, nullptr) != CLONE_NEWNET) {
    return path + " is not a network namespace";
  }
  return std::strerror(error);
}

/// The sockets on their way to close may hold the descriptors or memory that following needs.
void follow(DeviceWatcher& watcher, const Pexon::NamespaceName& netns, Pexon::DeviceSource& source,
            const Say& say) {
  for (bool closesAwaited = false;; closesAwaited = true) {
    try {
      return watcher.follow(netns, source);
    } catch (const Vek::ErrnoException& failure) {
      if (closesAwaited || !Vek::lacksResources(failure.error())) {
        return say("cannot follow the devices" + inNamespace(netns) + ": " +
                   std::strerror(failure.error()));
      }
    }
    Pexon::finishClosing();
  }
}

}  // namespace

Hardware::Hardware(Vek::Ptr<const Sflow::HwConfig> config, Vek::Ptr<Sflow::HwStatus> status,
                   Say say)
    : Observer(std::move(config)), status_(std::move(status)), say_(std::move(say)) {
  programAll();
}

void DeviceCheck::operator()(const PortWiring& wiring) {
  if (wiring.device.empty()) return;
  const Vek::Expect expect(Vek::ErrnoException::id);
  auto socket = sockets_.find(wiring.netns);
  if (socket == sockets_.end()) {
    Pexon::PacketSocket made(Pexon::socketAt(AF_PACKET, SOCK_RAW, 0, wiring.netns));
    if (!made) {
      const int error = errno;
      throw Vek::ErrnoException(error, namespaceFailure(wiring.netns, error));
    }
    socket = sockets_.emplace(wiring.netns, std::move(made)).first;
  }
  if (Pexon::deviceIndex(socket->second.get(), wiring.device) != 0) return;
  const int error = errno;
  throw Vek::ErrnoException(error, std::strerror(error));
}

Hardware::WiredPort Hardware::wire(Pexon::IntfId intf, const PortWiring& wiring) const {
  if (wiring.device.empty()) {
    return {wiring, Vek::make<Pexon::FedSource>(), Vek::make<Interface::EthIntfCounter>()};
  }
  const auto source = Vek::make<Pexon::DeviceSource>(wiring.device, wiring.framing, wiring.netns);
  tellAbout(intf, wiring, *source);
  source->droppedFramesHandlerIs(DropNotice(say_, intf, wiring.device));
  return {wiring, source, Vek::make<DeviceCounter>(wiring.device)};
}

/// The source may outlive the hardware in the agent's hands, so its handlers hold copies of what
/// they need.
void Hardware::tellAbout(Pexon::IntfId intf, const PortWiring& wiring,
                         Pexon::DeviceSource& source) const {
  source.mergedFramesHandlerIs([say = say_, intf, wiring](size_t length, U32 mtu) {
    say(mergedFramesNotice(intf, wiring, length, mtu));
  });
  source.deviceHandlerIs(
      [say = say_, intf, wiring](int error) { say(deviceNotice(intf, wiring, error)); });
  source.followHandlerIs([say = say_, watcher = watcher_](Pexon::DeviceSource& followed,
                                                          const Pexon::NamespaceName& netns,
                                                          bool opened) {
    if (!opened) return watcher->leave(netns, followed);
    follow(*watcher, netns, followed, say);
  });
}

Hardware::Port Hardware::portIs(Pexon::IntfId intf, const PortWiring& wiring) {
  WiredPort& port = ports_[intf];
  if (!port.source || port.wiring.device != wiring.device ||
      port.wiring.framing != wiring.framing) {
    port = wire(intf, wiring);
    program(intf);
  } else if (const auto device = Vek::dynamicCast<Pexon::DeviceSource>(port.source)) {
    port.wiring.netns = wiring.netns;
    tellAbout(intf, port.wiring, *device);
    device->homeIs(wiring.netns);
  }
  // The source is moved by the agent, which follows the port's local status.
  if (const auto counter = Vek::dynamicCast<DeviceCounter>(port.counter)) {
    counter->netnsIs(wiring.netns);
  }
  return {port.source, port.counter};
}

void Hardware::portDel(Pexon::IntfId intf) { ports_.erase(intf); }

/// The devices' sockets close while the last tick is waited for.
void Hardware::stop() {
  stopped_ = true;
  programAll();
  for (const auto& [intf, port] : ports_) {
    if (const auto device = Vek::dynamicCast<Pexon::DeviceSource>(port.source)) device->stop();
  }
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
