#include "PacketAccess/DeviceSource.h"

#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>

#include "Pexon/Pkt.h"

namespace Pexon {
namespace {

constexpr size_t ethernetHeaderBytes = 14;
constexpr size_t vlanTagBytes = 4;
/// Room before a frame: for the tag that the kernel took off it, and for an outer header.
constexpr size_t outerHeaderRoom = FrameBatch::outerHeaderBytes;
constexpr size_t headroom = outerHeaderRoom + vlanTagBytes;
/// Between two looks at the kernel's count of dropped frames.
constexpr Vek::Seconds dropCountInterval = 1;
/// Between two attempts to open a device for which descriptors or memory were lacking.
constexpr Vek::Seconds retryInterval = 1;
/// A source that has waited so long is told to wait, even while closes that may end its wait are
/// still under way.
constexpr Vek::Seconds shortageToldAfter = 3;

/// Room for the one control message that the kernel sends with each frame. Only what the kernel
/// wrote of it is read.
struct AuxiliaryData {
  alignas(cmsghdr) std::array<U8, CMSG_SPACE(sizeof(tpacket_auxdata))> bytes;
};

/// The frame's auxiliary data, when the kernel returned it whole. A message that it cut short for
/// want of room (MSG_CTRUNC) has a length that falls short of the data, and so is not read.
std::optional<tpacket_auxdata> auxiliaryDataOf(msghdr& message) {
  const auto* end = static_cast<const U8*>(message.msg_control) + message.msg_controllen;
  for (cmsghdr* each = CMSG_FIRSTHDR(&message); each != nullptr;
       each = CMSG_NXTHDR(&message, each)) {
    const U8* data = CMSG_DATA(each);
    if (each->cmsg_level == SOL_PACKET && each->cmsg_type == PACKET_AUXDATA &&
        each->cmsg_len >= CMSG_LEN(sizeof(tpacket_auxdata)) &&
        sizeof(tpacket_auxdata) <= static_cast<size_t>(end - data)) {
      return WireReader(ByteView(data, sizeof(tpacket_auxdata))).raw<tpacket_auxdata>();
    }
  }
  return std::nullopt;
}

void require(bool succeeded, const char* what) {
  if (succeeded) return;
  const int error = errno;
  throw Vek::ErrnoException(error, what);
}

template <class Value>
void setOption(int socket, int level, int option, const Value& value) {
  require(Vek::system().setsockopt(socket, level, option, &value, sizeof value) == 0, "setsockopt");
}

void attachSamplingFilter(int socket, U32 rate) {
  constexpr U32 wholeFrame = ~U32{0};
  const auto highestTaken = static_cast<U32>((U64{1} << 32) / std::max(rate, 1U) - 1);
  auto program = std::to_array<sock_filter>({
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<U32>(SKF_AD_OFF + SKF_AD_RANDOM)),
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, highestTaken, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, rate == 0 ? 0 : wholeFrame),
      BPF_STMT(BPF_RET | BPF_K, 0),
  });
  setOption(socket, SOL_SOCKET, SO_ATTACH_FILTER, sock_fprog{program.size(), program.data()});
}

/// Returns the device's index.
int bindToDevice(int socket, const std::string& device) {
  const sockaddr_ll address{.sll_family = AF_PACKET,
                            .sll_protocol = networkOrder<U16>(ETH_P_ALL),
                            .sll_ifindex = deviceIndex(socket, device)};
  require(address.sll_ifindex != 0, "ioctl(SIOCGIFINDEX)");
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);
  require(Vek::system().bind(socket, generic, sizeof address) == 0, "bind");
  return address.sll_ifindex;
}

/// Moves the addresses of a frame into the room before it, and puts the tag behind them.
void restoreVlanTag(std::span<U8> buffer, const tpacket_auxdata& auxiliary) {
  const auto addresses = WireReader(buffer.subspan(vlanTagBytes)).raw<EthHdr>();
  WireWriter writer(buffer);
  writer.raw(addresses);
  writer.u16(auxiliary.tp_vlan_tpid);
  writer.u16(auxiliary.tp_vlan_tci);
}

/// Asks the kernel about a device in the namespace of a socket. Returns false, with errno set, when
/// it has none of that name.
bool askAboutDevice(int socket, const std::string& device, unsigned long request, ifreq& answer) {
  answer = {};
  // The kernel would cut such a name short, and might find another device.
  if (device.size() >= IFNAMSIZ ||
      device.find_first_of(std::string_view(":\0", 2)) != device.npos) {
    errno = ENODEV;
    return false;
  }
  device.copy(answer.ifr_name, device.size());
  return Vek::system().ioctl(socket, request, &answer) == 0;
}

/// Whether the socket was made in the namespace that has that name now: one deleted and made again
/// under it is another.
bool madeIn(int socket, const NamespaceName& netns) {
  const Vek::Descriptor own(Vek::system().ioctl(socket, SIOCGSKNS, nullptr));
  struct stat ownStatus{};
  if (!own || fstat(own.get(), &ownStatus) != 0) return false;
  std::array<char, sizeof "/run/netns/" + NamespaceName::maxBytes> path;
  if (netns.empty()) {
    std::snprintf(path.data(), path.size(), "/proc/thread-self/ns/net");
  } else {
    std::snprintf(path.data(), path.size(), "/run/netns/%s", netns.stringValue().c_str());
  }
  struct stat named{};
  return stat(path.data(), &named) == 0 && named.st_dev == ownStatus.st_dev &&
         named.st_ino == ownStatus.st_ino;
}

/// Has the kernel take no frame for the socket. Returns false where it cannot.
bool silence(int socket) noexcept {
  auto program = std::to_array<sock_filter>({BPF_STMT(BPF_RET | BPF_K, 0)});
  const sock_fprog dropAll{program.size(), program.data()};
  return Vek::system().setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &dropAll, sizeof dropAll) ==
         0;
}

/// Reads and drops what a socket holds.
void drain(int socket) {
  std::array<U8, 1> byte;
  while (recv(socket, byte.data(), byte.size(), MSG_DONTWAIT | MSG_TRUNC) >= 0) {
  }
  tpacket_stats statistics{};
  socklen_t length = sizeof statistics;
  getsockopt(socket, SOL_PACKET, PACKET_STATISTICS, &statistics, &length);
}

/// 0, with errno set, when the socket's namespace has no such device.
U32 mtuOf(int socket, const std::string& device) {
  ifreq answer;
  return askAboutDevice(socket, device, SIOCGIFMTU, answer) ? static_cast<U32>(answer.ifr_mtu) : 0;
}

}  // namespace

int deviceIndex(int socket, const std::string& device) {
  ifreq answer;
  return askAboutDevice(socket, device, SIOCGIFINDEX, answer) ? answer.ifr_ifindex : 0;
}

int linkTypeOf(int socket, const std::string& device) {
  ifreq answer;
  return askAboutDevice(socket, device, SIOCGIFHWADDR, answer) ? answer.ifr_hwaddr.sa_family : -1;
}

bool carriesEthernet(int linkType) {
  return linkType == ARPHRD_ETHER || linkType == ARPHRD_LOOPBACK;
}

/// The sources that wait for descriptors or memory, linked through themselves, so that waiting
/// allocates nothing and no failure to allocate loses a source. They are tried in rounds: each
/// second, and, those that lack descriptors, once the sockets on their way to close have all
/// closed, which the closer tells the loop where an eventfd can be had for it. A close frees no
/// memory, so those that lack it would otherwise be tried at the pace of their own sockets' closes.
/// The loop never waits for the closes. An attempt that fails
/// for want of descriptors costs the kernel a grace period, and what one source lacked, another
/// that needs as much lacks too; so until the next round, a source that needs as much as one that
/// failed joins the waiting untried. One that needs less is tried.
class DeviceSource::Retries final : public Vek::Alarm {
 public:
  /// Never destroyed, for sources that static objects hold may outlive it.
  static Retries& instance() {
    static Retries& retries = *new Retries;
    return retries;
  }

  /// What a source that needs as much as `need`, or less, lacked since the round began; 0 when
  /// none failed.
  int lacking(Need need) const {
    for (size_t each = 0; each <= need; ++each) {
      if (failed_[each] != 0) return failed_[each];
    }
    return 0;
  }

  /// The source is tried in the next round.
  void add(DeviceSource& source, int error) {
    const Vek::Seconds next = Vek::now() + retryInterval;
    if (next < timeMin()) timeMinIs(next);
    WaitingLink& link = source.waitingLink_;
    if (link.next == nullptr) {
      link.need = source.need();
      link.since = Vek::now();
      append(waiting_, link);
    }
    failed_[link.need] = error;
    listen();
  }

  void remove(DeviceSource& source) {
    WaitingLink& link = source.waitingLink_;
    if (link.next == nullptr) return;
    unlink(link);
    if (waiting_.next == &waiting_) noneWaits();
  }

 private:
  /// Its wake-up takes its memory here, where the first source to wait makes it, so that setting
  /// it needs none.
  Retries() { reserve(); }

  void fire() override { tryAll(true); }

  /// A source that is tried may close another, which then leaves. Each stays in the waiting list
  /// while it is tried, and those not tried yet go back to it whatever happens, so none is lost.
  /// Only the timed rounds try those that lack memory.
  void tryAll(bool timed) {
    if (timed) timeMinIs(Vek::now() + retryInterval);
    // What a source lacks once the closes under way have finished is told, or once it has waited
    // long: the closes may take that long.
    const bool closesAwaited = !closing();
    const Vek::Seconds now = Vek::now();
    failed_ = {};
    WaitingLink trying{.previous = &trying, .next = &trying};
    moveAll(waiting_, trying);
    struct PutBack {
      WaitingLink& from;
      WaitingLink& to;
      ~PutBack() { moveAll(from, to); }
    } const putBack{trying, waiting_};
    while (trying.next != &trying) {
      WaitingLink& link = *trying.next;
      unlink(link);
      append(waiting_, link);
      const int shortage = link.source->shortage_;
      const bool closesFree = shortage == EMFILE || shortage == ENFILE;
      if (lacking(link.need) == 0 && (timed || closesFree)) link.source->retry();
      if (link.next != nullptr && (closesAwaited || now - link.since >= shortageToldAfter)) {
        link.source->tellShortage();
      }
    }
    if (waiting_.next == &waiting_) noneWaits();
  }

  void noneWaits() {
    failed_ = {};
    timeMinIs(Vek::never);
  }

  /// Watches for the closer's notice, where an eventfd and its watch can be had; tried again as
  /// sources start to wait until they are. Without them the sources are tried each second only.
  void listen() noexcept {
    if (notice_) return;
    const Vek::Expect expect(Vek::ErrnoException::id);
    Vek::Descriptor notice(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!notice) return;
    try {
      watch_.emplace(notice.get(), EPOLLIN, [this] { noticed(); });
    } catch (const std::bad_alloc&) {
      return;
    } catch (const Vek::ErrnoException&) {
      return;
    }
    closedNoticeIs(notice.get());
    notice_ = std::move(notice);
  }

  void noticed() {
    eventfd_t count = 0;
    eventfd_read(notice_.get(), &count);
    if (waiting_.next != &waiting_) tryAll(false);
  }

  static void append(WaitingLink& list, WaitingLink& link) {
    link.previous = list.previous;
    link.next = &list;
    list.previous->next = &link;
    list.previous = &link;
  }

  static void unlink(WaitingLink& link) {
    link.previous->next = link.next;
    link.next->previous = link.previous;
    link.previous = link.next = nullptr;
  }

  /// Appends every link of `from` to `to`, in order.
  static void moveAll(WaitingLink& from, WaitingLink& to) {
    if (from.next == &from) return;
    from.next->previous = to.previous;
    to.previous->next = from.next;
    from.previous->next = &to;
    to.previous = from.previous;
    from.next = from.previous = &from;
  }

  /// The list's own link, which holds no source.
  WaitingLink waiting_{.previous = &waiting_, .next = &waiting_};
  /// What the sources lacked that failed since the round began, by what they need.
  std::array<int, needs> failed_{};
  Vek::Descriptor notice_;
  std::optional<Vek::DescriptorWatch> watch_;
};

/// The queue is cut where the filter is swapped. The kernel counts each frame that it queues, under
/// the queue's lock, in statistics that start again from 0 as they are read; so those queued until
/// the swap are the first in the queue, as many as it counted less those read since, and each is
/// known by its place as it is read, at the cost of one comparison for a batch. The other ways cost
/// more: a receive time on each frame takes a control message for every frame, time stamps in the
/// whole kernel, and trust in a veth's stamp, which may be its sender's; draining the queue at the
/// swap holds the loop for a whole buffer, and longer while new frames come; a fresh socket for
/// each port at each change takes a descriptor that may be lacking and a close that waits a grace
/// period. A change before the queue was read only moves the cut further on, to all that is queued
/// then, whatever rate each frame was taken at. Frames queued between the swap and the count are
/// thrown away though taken at the new rate, which loses them but credits none wrongly; only a
/// frame that the old filter took on another processor at the very moment of the swap, and that
/// was queued after the count, can pass for one of the new rate.
void DeviceSource::sampleRateIs(U32 rate) {
  if (rate == sampleRate_) return;
  sampleRate_ = rate;
  if (!socket_) return;
  try {
    const Vek::Expect expect(Vek::ErrnoException::id);
    attachSamplingFilter(socket_.get(), rate);
  } catch (const Vek::ErrnoException& failure) {
    // The old filter would go on taking frames at the old rate: the socket goes, with what it
    // queued, and a new one is made at the new rate, as for a source that lacked the means to open.
    takeStatistics();
    stale_ += queue_.queued - std::min(queue_.read, queue_.queued);
    disconnect();
    if (!Vek::lacksResources(failure.error())) {
      tell(failure.error());
      throw;
    }
    waitFor(failure.error());
    return;
  }
  takeStatistics();
  queue_.staleUntil = queue_.queued;
}

void DeviceSource::mergedFramesHandlerIs(MergedFramesHandler handler) {
  mergedFramesHandler_ = std::move(handler);
}

void DeviceSource::droppedFramesHandlerIs(DroppedFramesHandler handler) {
  droppedFramesHandler_ = std::move(handler);
}

DeviceSource::~DeviceSource() {
  if (isOpen()) close();
}

void DeviceSource::deviceHandlerIs(DeviceHandler handler) { deviceHandler_ = std::move(handler); }

void DeviceSource::followHandlerIs(FollowHandler handler) { followHandler_ = std::move(handler); }

void DeviceSource::homeIs(const NamespaceName& home) {
  if (home == home_) return;
  home_ = home;
  if (!isOpen() || netns_ != home_) return;
  if (socket_) return tell(0);
  tell(shortage_ != 0 ? shortage_ : ENODEV);
}

void DeviceSource::open(Reader& reader, const Settings& settings) {
  FedSource::open(reader, settings);
  openedBy_ = &reader;
  netns_ = settings.netns;
  receiveBufferBytes_ = settings.receiveBufferBytes;
  captureBytes_ = settings.captureBytes;
  if (stopped_) return;
  following_ = false;
  try {
    if (home_ && netns_ != *home_) throw Vek::ErrnoException(ENODEV, "not the device's namespace");
    connectOrWait();
  } catch (const Vek::ErrnoException& failure) {
    tell(failure.error());
    if (waitsAtHome(failure.error())) return;
    close();
    throw;
  } catch (...) {
    // Such as std::bad_alloc: the reader takes it for an open that failed, and may go.
    close();
    throw;
  }
}

void DeviceSource::close() {
  const bool followed = isOpen() && !stopped_;
  FedSource::close();
  openedBy_ = nullptr;
  following_ = false;
  disconnect();
  stopWaiting();
  if (followed && followHandler_) followHandler_(*this, netns_, false);
}

void DeviceSource::stop() {
  if (isOpen() && !stopped_ && followHandler_) followHandler_(*this, netns_, false);
  // The kernel's count goes with the socket.
  if (socket_) countDrops(Vek::now());
  stopped_ = true;
  following_ = false;
  disconnect();
  stopWaiting();
}

void DeviceSource::linkChanged(const NamespaceName& netns, int index, std::string_view name) {
  if (!isOpen() || stopped_ || netns != netns_) return;
  if (index != 0 && index != boundIndex_ && name != device_) return;
  // A socket whose device is still the one of that name keeps it; one that lost it tells so.
  if (socket_) {
    const int current = deviceIndex(socket_.get(), device_);
    if (current == boundIndex_) return;
    if (current == 0 && errno == ENODEV) {
      disconnect();
      tell(ENODEV);
      return;
    }
  }
  retry();
}

void DeviceSource::namespaceChanged(const NamespaceName& netns) {
  if (!isOpen() || stopped_ || netns != netns_) return;
  disconnect();
  following_ = false;
  retry();
}

void DeviceSource::heldBackIs(bool held) {
  if (held == heldBack_) return;
  heldBack_ = held;
  if (isOpen() && !stopped_) retry();
}

void DeviceSource::retry() {
  try {
    const Vek::Expect expect(Vek::ErrnoException::id);
    connectOrWait();
  } catch (const Vek::ErrnoException& failure) {
    // The next change of the device tries again.
    tell(failure.error());
  }
}

/// Raises ErrnoException, but not for want of descriptors or memory: then the source has no socket
/// until a retry opens it. While others wait that need no more, a source that does not joins them
/// untried.
void DeviceSource::connectOrWait() {
  if (const int lacking = Retries::instance().lacking(need()); lacking != 0 && shortage_ == 0) {
    disconnect();
    return waitFor(lacking);
  }
  try {
    // Followed first, so that no change of the device slips between its lookup and the following.
    follow();
    connect();
  } catch (const Vek::ErrnoException& failure) {
    if (!Vek::lacksResources(failure.error())) {
      stopWaiting();
      throw;
    }
    waitFor(failure.error());
  }
}

void DeviceSource::waitFor(int error) {
  Retries::instance().add(*this, error);
  shortage_ = error;
}

void DeviceSource::follow() {
  if (following_ || !followHandler_) return;
  followHandler_(*this, netns_, true);
  following_ = true;
}

/// What a source still lacks once the closes were waited for is told, but for one that waits for
/// its device: it goes on waiting for it, for it cannot tell whether the device came.
void DeviceSource::tellShortage() {
  if (told_ != ENODEV) tell(shortage_);
}

void DeviceSource::stopWaiting() {
  if (shortage_ == 0) return;
  shortage_ = 0;
  Retries::instance().remove(*this);
}

/// Binds a socket to the device of the name, in place of the one that was bound: the one that it
/// handed over last where it can, or else a new one. Raises ErrnoException, and then has none; the
/// socket waits to close meanwhile, so that the next attempt may take it back.
void DeviceSource::connect() {
  disconnect();
  if (heldBack_) throw Vek::ErrnoException(heldBack, "held back");
  PacketSocket socket = reclaimed();
  if (!socket) socket = PacketSocket(socketAt(AF_PACKET, SOCK_RAW, 0, netns_));
  require(static_cast<bool>(socket), "socket(AF_PACKET)");
  struct HandedOverOnFailure {
    DeviceSource& source;
    PacketSocket& socket;
    int index = 0;
    ~HandedOverOnFailure() { source.handOver(socket, index); }
  } handedOver{*this, socket};
  // With no protocol the socket hears nothing until it is bound, so no frame slips past the filter.
  constexpr int on = 1;
  setOption(socket.get(), SOL_PACKET, PACKET_AUXDATA, on);
  setOption(socket.get(), SOL_PACKET, PACKET_IGNORE_OUTGOING, on);
  setOption(socket.get(), SOL_SOCKET, SO_RCVBUF, receiveBufferBytes_);
  attachSamplingFilter(socket.get(), sampleRate_);
  requireEthernet(socket.get());
  const int index = bindToDevice(socket.get(), device_);
  handedOver.index = index;
  if (const U32 mtu = mtuOf(socket.get(), device_); mtu != 0) mtuIs(mtu);
  watch_.emplace(socket.get(), EPOLLIN, [reader = openedBy_] { reader->onReadable(); });
  socket_ = std::move(socket);
  boundIndex_ = index;
  stopWaiting();
  tell(0);
}

/// At home, the device of the name is followed: one that is missing, or not Ethernet, may yet be
/// replaced by one that is, and a namespace that is missing may yet be made.
bool DeviceSource::waitsAtHome(int error) const {
  const bool awaited = error == ENODEV || error == notEthernet || error == heldBack ||
                       (error == noNamespace && !netns_.empty());
  return awaited && netns_ == home_;
}

/// A device of another link type hands over frames that the agent would read as Ethernet headers.
void DeviceSource::requireEthernet(int socket) {
  const int linkType = linkTypeOf(socket, device_);
  require(linkType >= 0, "ioctl(SIOCGIFHWADDR)");
  if (carriesEthernet(linkType)) return;
  refusedLinkType_ = linkType;
  throw Vek::ErrnoException(notEthernet, "not an Ethernet device");
}

/// The socket that this source handed over last, where it is still bound to the device of the name
/// in the namespace of the name, or to none. Binding it again then costs nothing, where another
/// device would cost a grace period; what it holds from before is dropped, as a close would drop
/// it.
PacketSocket DeviceSource::reclaimed() {
  // A source made where another was may find that one's socket, which it never handed over.
  if (!handedIndex_) return {};
  PacketSocket socket(reclaim(this).release());
  if (!socket) return {};
  if (*handedIndex_ != 0 && deviceIndex(socket.get(), device_) != *handedIndex_) return {};
  if (!madeIn(socket.get(), netns_)) return {};
  drain(socket.get());
  return socket;
}

/// Hands a socket bound to `index`, or to none, over to close, but for this source to take back
/// first. It hears nothing meanwhile, where the kernel has room for the filter.
void DeviceSource::handOver(PacketSocket& socket, int index) noexcept {
  if (!socket) return;
  silence(socket.get());
  handedIndex_ = index;
  socket.closeFor(this);
}

void DeviceSource::disconnect() {
  watch_.reset();
  handOver(socket_, boundIndex_);
  boundIndex_ = 0;
  queue_ = {};
}

void DeviceSource::tell(int error) {
  if (netns_ != home_ || error == told_) return;
  told_ = error;
  if (deviceHandler_) deviceHandler_(error);
}

Frames DeviceSource::receive(size_t limit) {
  const Frames fed = FedSource::receive(limit);
  return fed.empty() && socket_ ? receiveFromSocket(std::min(limit, FrameBatch::capacity)) : fed;
}

Frames DeviceSource::receiveFromSocket(size_t limit) {
  FrameBatch& batch = FrameBatch::fresh();
  std::array<mmsghdr, FrameBatch::capacity> messages;
  std::array<iovec, FrameBatch::capacity> rooms;
  std::array<AuxiliaryData, FrameBatch::capacity> auxiliaries;
  // The slots whose buffers cannot grow for want of memory are not received into. Without any,
  // the frames are taken into none, and so thrown away: left waiting, they would wake the loop
  // again at once.
  size_t roomy = 0;
  try {
    for (; roomy < limit; ++roomy) {
      const std::span<U8> buffer =
          batch.buffer(roomy, headroom + captureBytes_ + FrameBatch::trailerBytes);
      rooms[roomy] = {buffer.data() + headroom, captureBytes_};
      messages[roomy].msg_hdr = {.msg_iov = &rooms[roomy],
                                 .msg_iovlen = 1,
                                 .msg_control = &auxiliaries[roomy],
                                 .msg_controllen = sizeof(AuxiliaryData)};
    }
  } catch (const std::bad_alloc&) {
    for (size_t slot = roomy; slot < limit; ++slot) messages[slot].msg_hdr = {};
  }

  // A device that goes down fails one call, which clears the error. The kernel resumes by itself.
  const int count =
      Vek::system().recvmmsg(socket_.get(), messages.data(),
                             static_cast<unsigned>(roomy != 0 ? roomy : limit), MSG_DONTWAIT);
  const size_t received = count > 0 ? static_cast<size_t>(count) : 0;
  size_t first = 0;
  if (queue_.read < queue_.staleUntil) [[unlikely]] {
    first = throwAwayStale(received);
  }
  queue_.read += received;
  if (roomy == 0) untaken_ += received - first;
  for (size_t slot = first; slot < received && roomy != 0; ++slot) {
    mmsghdr& message = messages[slot];
    // Without its auxiliary data a frame stays as it was received, with no tag put back.
    size_t tagBytes = 0;
    size_t wireLength = message.msg_len;
    if (const std::optional auxiliary = auxiliaryDataOf(message.msg_hdr)) [[likely]] {
      if (auxiliary->tp_status & TP_STATUS_VLAN_VALID) {
        tagBytes = vlanTagBytes;
        restoreVlanTag(batch.buffer(slot, 0).subspan(outerHeaderRoom), *auxiliary);
      }
      wireLength = auxiliary->tp_len + tagBytes;
    }
    if (wireLength > longestUnmerged_) [[unlikely]] {
      checkMerged(wireLength);
    }
    batch.addInPlace(slot, headroom - tagBytes, message.msg_len + tagBytes, wireLength, framing_);
  }
  if (const Vek::Seconds now = Vek::now(); now >= nextDropCount_) [[unlikely]] {
    countDrops(now);
  }
  return batch.frames();
}

/// Of `count` frames just read, those in front that were queued before the rate last changed: they
/// are counted, and not handed over.
size_t DeviceSource::throwAwayStale(size_t count) {
  const auto stale = static_cast<size_t>(std::min<U64>(count, queue_.staleUntil - queue_.read));
  stale_ += stale;
  return stale;
}

void DeviceSource::countDrops(Vek::Seconds now) {
  nextDropCount_ = now + dropCountInterval;
  takeStatistics();
  if (droppedFramesHandler_) droppedFramesHandler_(dropped_, untaken_, stale_);
}

/// Adds what the kernel counted since it was last asked, which it then starts again from 0. The
/// frames that it took include those that it dropped.
void DeviceSource::takeStatistics() {
  tpacket_stats statistics{};
  socklen_t length = sizeof statistics;
  if (getsockopt(socket_.get(), SOL_PACKET, PACKET_STATISTICS, &statistics, &length) != 0) return;
  dropped_ += statistics.tp_drops;
  queue_.queued += statistics.tp_packets - statistics.tp_drops;
}

void DeviceSource::mtuIs(U32 mtu) {
  mtu_ = mtu;
  // An Ethernet header, two VLAN tags and the payload.
  if (!mergedFramesTold_) longestUnmerged_ = ethernetHeaderBytes + 2 * vlanTagBytes + mtu;
}

void DeviceSource::checkMerged(size_t wireLength) {
  // The MTU may have grown since the source was opened.
  if (const U32 mtu = mtuOf(socket_.get(), device_); mtu != 0) mtuIs(mtu);
  if (wireLength <= longestUnmerged_) return;
  mergedFramesTold_ = true;
  longestUnmerged_ = std::numeric_limits<size_t>::max();
  if (mergedFramesHandler_) mergedFramesHandler_(wireLength, mtu_);
}

}  // namespace Pexon
