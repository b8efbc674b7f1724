#include "host/Hardware.h"

#include <fcntl.h>
#include <linux/nsfs.h>
#include <net/if_arp.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>
#include <tuple>
#include <vector>

#include "Vek/Digits.h"
#include "host/NamespaceFolder.h"

namespace Host {
namespace {

/// A link type in the words by which operators know it, or by its ARPHRD number.
std::string linkTypeName(int linkType) {
  constexpr std::array<std::pair<int, const char*>, 10> names = {{
      {ARPHRD_NONE, "none (raw IP)"},
      {ARPHRD_RAWIP, "raw IP"},
      {ARPHRD_PPP, "PPP"},
      {ARPHRD_TUNNEL, "IPIP tunnel"},
      {ARPHRD_TUNNEL6, "IPv6 tunnel"},
      {ARPHRD_SIT, "SIT (IPv6 in IPv4)"},
      {ARPHRD_IPGRE, "GRE"},
      {ARPHRD_INFINIBAND, "InfiniBand"},
      {ARPHRD_CAN, "CAN"},
      {ARPHRD_IEEE80211_RADIOTAP, "802.11 radiotap"},
  }};
  for (const auto& [type, name] : names) {
    if (type == linkType) return name;
  }
  return "ARPHRD " + std::to_string(linkType);
}

/// Why a device whose frames do not start with an Ethernet header is not sampled.
std::string notEthernet(int linkType) {
  return "not an Ethernet device: its link type is " + linkTypeName(linkType);
}

/// " in NETNS", or nothing for the host's own namespace.
std::string inNamespace(const Pexon::NamespaceName& netns) {
  return netns.empty() ? "" : " in " + netns.stringValue();
}

/// What the operator reads where a port's namespace is missing.
std::string noSuchNamespace(const Pexon::NamespaceName& netns) {
  return "namespace " + netns.stringValue() + ": no such namespace in " + netnsFolder;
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

}  // namespace

/// Tells of the frames of a port that were lost, at most once a minute: how many since it last
/// told, those that the kernel dropped, those that the host had no memory to take, and those taken
/// at a rate that changed before they were read. Its lines are made in room taken in advance, for
/// the last are told at the exit; a notice that cannot be told is told with the next.
class DropNotice {
 public:
  DropNotice(Say say, Pexon::IntfId intf, std::string_view device)
      : say_(std::move(say)), head_(intf.stringValue() + " lost "), device_(device) {
    line_.reserve(head_.size() + device_.size() + lineRoom);
  }

  /// Gets the counts so far.
  void operator()(U64 dropped, U64 untaken, U64 stale) {
    constexpr Vek::Seconds interval = 60;
    dropped_ = dropped;
    untaken_ = untaken;
    stale_ = stale;
    const Vek::Seconds now = Vek::now();
    if (now < nextNotice_) return;
    if (tellTheRest()) nextNotice_ = now + interval;
  }

  /// Tells what the counts have grown by since they were last told, if they have; returns whether
  /// they had.
  bool tellTheRest() noexcept {
    if (dropped_ == toldDropped_ && untaken_ == toldUntaken_ && stale_ == toldStale_) return false;
    try {
      if (dropped_ != toldDropped_) {
        tell(dropped_ - toldDropped_,
             "which the kernel dropped because the host read them too slowly; a larger "
             "sampleRate helps");
        toldDropped_ = dropped_;
      }
      if (untaken_ != toldUntaken_) {
        tell(untaken_ - toldUntaken_, "which the host had no memory to take");
        toldUntaken_ = untaken_;
      }
      if (stale_ != toldStale_) {
        tell(stale_ - toldStale_,
             "which were still waiting to be read when the port's sampling changed");
        toldStale_ = stale_;
      }
    } catch (...) {
      return false;
    }
    return true;
  }

 private:
  /// For the count and the words after the device's name.
  static constexpr size_t lineRoom = 192;

  void tell(U64 lost, std::string_view why) {
    line_.assign(head_).append(Vek::Digits(lost));
    line_.append(lost == 1 ? " sampled frame" : " sampled frames").append(" of its device ");
    line_.append(device_).append(", ").append(why);
    say_(line_);
  }

  Say say_;
  /// "PORT lost ".
  std::string head_;
  std::string device_;
  std::string line_;
  U64 dropped_ = 0;
  U64 untaken_ = 0;
  U64 stale_ = 0;
  U64 toldDropped_ = 0;
  U64 toldUntaken_ = 0;
  U64 toldStale_ = 0;
  Vek::Seconds nextNotice_ = 0;
};

namespace {

/// What the port's source has to say about its device; `linkType` is that of a device that is not
/// Ethernet.
std::string deviceNotice(Pexon::IntfId intf, const PortWiring& wiring, int error, int linkType,
                         Pexon::IntfId heldBy) {
  const std::string device = " its device " + wiring.device + inNamespace(wiring.netns);
  if (error == 0) return intf.stringValue() + " has" + device + " again";
  // Its namespace has come to be another port's under another name.
  if (error == Pexon::heldBack) {
    return intf.stringValue() + " does not read" + device + ", which is already the device of " +
           heldBy.stringValue();
  }
  if (error == Pexon::notEthernet) {
    return intf.stringValue() + " does not read" + device + ", which is " + notEthernet(linkType);
  }
  if (error == ENODEV) return intf.stringValue() + " waits for" + device;
  if (error == Pexon::noNamespace && !wiring.netns.empty()) {
    return intf.stringValue() + " waits for" + device + ": " + noSuchNamespace(wiring.netns);
  }
  if (Vek::lacksResources(error)) {
    return intf.stringValue() + " waits to open" + device + ": " + std::strerror(error);
  }
  return intf.stringValue() + " cannot open" + device + ": " + std::strerror(error);
}

/// Why a file under the namespace folder could not be entered: a missing one, and one that is there
/// but holds no network namespace, are told as such.
std::string namespaceFailure(const Pexon::NamespaceName& netns, int error) {
  if (error != Pexon::noNamespace || !Pexon::isValidNamespaceName(netns.stringValue())) {
    return std::strerror(error);
  }
  const std::string path = std::string(netnsFolder) + '/' + netns.stringValue();
  const Vek::Descriptor file(Vek::system().open(path.c_str(), O_RDONLY | O_NONBLOCK));
  if (!file) return errno == ENOENT ? noSuchNamespace(netns) : std::strerror(error);
  if (Vek::system().ioctl(file.get(), NS_GET_NSTYPE, nullptr) != CLONE_NEWNET) {
    return path + " is not a network namespace";
  }
  return std::strerror(error);
}

/// Raises ErrnoException for want of descriptors or memory, which the source waits out as it does
/// for its socket: the sockets on their way to close may hold them. Any other failure is said.
void follow(DeviceWatcher& watcher, const Pexon::NamespaceName& netns, Pexon::DeviceSource& source,
            const Say& say) {
  try {
    watcher.follow(netns, source);
  } catch (const Vek::ErrnoException& failure) {
    if (Vek::lacksResources(failure.error())) throw;
    say("cannot follow the devices" + inNamespace(netns) + ": " + std::strerror(failure.error()));
  }
}

}  // namespace

Hardware::Hardware(Vek::Ptr<const Sflow::HwConfig> config, Vek::Ptr<Sflow::HwStatus> status,
                   Say say)
    : Observer(std::move(config)), status_(std::move(status)), say_(std::move(say)) {
  watcher_->namespacesChangedIs([this] { shareDevices(); });
  programAll();
}

Hardware::~Hardware() { watcher_->namespacesChangedIs({}); }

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
  const int linkType = Pexon::linkTypeOf(socket->second.get(), wiring.device);
  if (linkType < 0) {
    const int error = errno;
    throw Vek::ErrnoException(error, std::strerror(error));
  }
  if (!Pexon::carriesEthernet(linkType)) {
    throw Vek::ErrnoException(Pexon::notEthernet, notEthernet(linkType));
  }
}

Hardware::WiredPort Hardware::wire(Pexon::IntfId intf, const PortWiring& wiring) const {
  if (wiring.device.empty()) {
    return {wiring, Vek::make<Pexon::FedSource>(), Vek::make<Interface::EthIntfCounter>()};
  }
  const auto source = Vek::make<Pexon::DeviceSource>(wiring.device, wiring.framing, wiring.netns);
  auto heldBy = std::make_shared<Pexon::IntfId>();
  tellAbout(intf, wiring, heldBy, *source);
  auto drops = std::make_shared<DropNotice>(say_, intf, wiring.device);
  source->droppedFramesHandlerIs(
      [drops](U64 dropped, U64 untaken, U64 stale) { (*drops)(dropped, untaken, stale); });
  return {wiring, source, Vek::make<DeviceCounter>(wiring.device), std::move(drops),
          std::move(heldBy)};
}

/// The source may outlive the hardware in the agent's hands, so its handlers hold copies of what
/// they need.
void Hardware::tellAbout(Pexon::IntfId intf, const PortWiring& wiring,
                         const std::shared_ptr<Pexon::IntfId>& heldBy,
                         Pexon::DeviceSource& source) const {
  source.mergedFramesHandlerIs([say = say_, intf, wiring](size_t length, U32 mtu) {
    say(mergedFramesNotice(intf, wiring, length, mtu));
  });
  // The handler is the source's own, and so never outlives it.
  source.deviceHandlerIs([say = say_, intf, wiring, device = &source, heldBy](int error) {
    say(deviceNotice(intf, wiring, error, device->refusedLinkType(), *heldBy));
  });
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
    tellAbout(intf, port.wiring, port.heldBy, *device);
    device->homeIs(wiring.netns);
  }
  // Where it reads from now on; a port that goes elsewhere may let another have the device. No
  // port comes to share one here, for the state refuses that.
  if (port.heldBy) port.identity = NamespaceFolder::identityOf(wiring.netns);
  if (heldBack_) shareDevices();
  // The source is moved by the agent, which follows the port's local status.
  if (const auto counter = Vek::dynamicCast<DeviceCounter>(port.counter)) {
    counter->netnsIs(wiring.netns);
  }
  return {port.source, port.counter};
}

void Hardware::portDel(Pexon::IntfId intf) {
  ports_.erase(intf);
  if (heldBack_) shareDevices();
}

/// Ports may come to share a device as namespaces are made and bound under their names, where the
/// state refused them. Those that read, and whose namespace stayed, keep what they read; then the
/// lower names. A namespace that is missing holds nothing back. Short of memory, the ports stay as
/// they were until the next change.
void Hardware::shareDevices() {
  using Identity = NamespaceFolder::Identity;
  struct Claimant {
    bool held;
    bool moved;
    Pexon::IntfId intf;
    WiredPort* port;
    std::optional<Identity> identity;
  };
  try {
    NamespaceFolder::Identities identityOf;
    std::vector<Claimant> claimants;
    for (auto& [intf, port] : ports_) {
      if (!port.heldBy) continue;
      const std::optional<Identity> identity = identityOf(port.wiring.netns);
      claimants.push_back(
          {!port.heldBy->empty(), identity != port.identity, intf, &port, identity});
    }
    std::ranges::sort(claimants, {}, [](const Claimant& each) {
      return std::tie(each.held, each.moved, each.intf);
    });
    std::map<std::pair<Identity, std::string>, Pexon::IntfId> readers;
    heldBack_ = false;
    for (const Claimant& each : claimants) {
      each.port->identity = each.identity;
      const Pexon::IntfId reader =
          each.identity ? readers.try_emplace({*each.identity, each.port->wiring.device}, each.intf)
                              .first->second
                        : each.intf;
      holdBack(*each.port, reader == each.intf ? Pexon::IntfId() : reader);
    }
  } catch (const std::bad_alloc&) {
    heldBack_ = true;
  }
}

void Hardware::holdBack(WiredPort& port, Pexon::IntfId by) {
  *port.heldBy = by;
  heldBack_ = heldBack_ || !by.empty();
  if (const auto counter = Vek::dynamicCast<DeviceCounter>(port.counter)) {
    counter->heldBackIs(!by.empty());
  }
  if (const auto device = Vek::dynamicCast<Pexon::DeviceSource>(port.source)) {
    device->heldBackIs(!by.empty());
  }
}

/// The devices' sockets close while the last tick is waited for, those whose filter could not be
/// swapped too.
void Hardware::stop() {
  stopped_ = true;
  const std::exception_ptr failure = programEach();
  // A device's last count of drops is taken as it stops, and told now however soon it comes.
  for (const auto& [intf, port] : ports_) {
    if (const auto device = Vek::dynamicCast<Pexon::DeviceSource>(port.source)) device->stop();
    if (port.drops) port.drops->tellTheRest();
  }
  if (failure) std::rethrow_exception(failure);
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
  if (const std::exception_ptr failure = programEach()) std::rethrow_exception(failure);
}

/// A port whose filter cannot be swapped says so and closes; the ports after it take the new rate
/// all the same, for the agent credits each sample with the rate in force. Returns the first
/// failure.
std::exception_ptr Hardware::programEach() {
  status_->sampleRateIs(notifier()->sampleRate());
  std::exception_ptr first;
  for (const auto& [intf, port] : ports_) {
    try {
      program(intf);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  return first;
}

}  // namespace Host
