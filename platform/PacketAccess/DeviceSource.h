#pragma once

#include <cerrno>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "PacketAccess/FedSource.h"
#include "PacketAccess/FrameBatch.h"
#include "PacketAccess/SocketCloser.h"
#include "Vek/EventLoop.h"

namespace Pexon {

/// The index of a Linux device in the namespace of a socket; 0, with errno set, when it has none.
int deviceIndex(int socket, const std::string& device);

/// The link type of a Linux device in the namespace of a socket, an ARPHRD_ number; -1, with errno
/// set, when it has none.
int linkTypeOf(int socket, const std::string& device);

/// Whether the frames of a device of that link type start with an Ethernet header, as those that
/// the agent samples must: an Ethernet device's do, and so do loopback's.
bool carriesEthernet(int linkType);

/// The error by which a source refuses a device whose frames are not Ethernet, such as a tunnel's
/// raw IP: no call that a source makes gives it otherwise.
inline constexpr int notEthernet = EMEDIUMTYPE;

/// The error by which a source that is held back tells so: another reads its device.
inline constexpr int heldBack = EBUSY;

/// The frames that a Linux device receives, read from a packet socket, besides those it is fed.
/// In its home namespace the device is followed by its name, and the namespace by its name: while
/// either is missing the source stays open and receives nothing, and once a device of that name is
/// there again, in the namespace that has the name then, it is bound to it.
class DeviceSource final : public FedSource {
 public:
  /// `home` is the namespace in which the device is to be found. Elsewhere the source is only on
  /// its way: it fails to open with ENODEV, without a look, which would cost a socket and a grace
  /// period to close it, and nothing is told. Without a home, it looks everywhere, and a missing
  /// device is a failure to open.
  DeviceSource(std::string device, Framing framing,
               std::optional<NamespaceName> home = std::nullopt)
      : device_(std::move(device)), framing_(framing), home_(std::move(home)) {}
  DeviceSource(const DeviceSource&) = delete;
  DeviceSource& operator=(const DeviceSource&) = delete;
  ~DeviceSource() override;

  const std::string& device() const { return device_; }
  /// The link type of the device that was last refused for it, as notEthernet told; 0 until then.
  int refusedLinkType() const { return refusedLinkType_; }
  void homeIs(const NamespaceName& home);

  /// The kernel takes each of the device's frames with probability 1 / rate. It takes none at 0,
  /// which is where the rate starts. From then on every frame that the source hands over was taken
  /// at the new rate: those that the kernel took before, and that still wait to be read, are thrown
  /// away and counted as stale. A filter that cannot be had for want of memory is waited for as an
  /// open is, without the socket; any other failure closes the socket and raises ErrnoException,
  /// and the source opens at the rate when it is next opened, or its device changes.
  void sampleRateIs(U32 rate);

  /// Gets the length of a frame longer than the device's MTU allows, and the MTU. Such a frame is
  /// several that were merged on their way in, by the device, the kernel, or the sender of a
  /// virtual device's traffic, so that sampling takes merged frames and not frames.
  using MergedFramesHandler = std::function<void(size_t wireLength, U32 mtu)>;
  /// The handler is told of the first such frame, once for the source.
  void mergedFramesHandlerIs(MergedFramesHandler handler);

  /// Gets how many frames the kernel has dropped in all, since the source was made, that the filter
  /// had taken: the socket's buffer was full, for it was read too slowly. How many the source threw
  /// away in all, for want of memory for the buffers to take them into. And how many it threw away
  /// as stale, taken at a rate that changed while they waited to be read.
  using DroppedFramesHandler = std::function<void(U64 dropped, U64 untaken, U64 stale)>;
  /// The handler is told after each look at the kernel's count, which is taken while the socket is
  /// read, at most once a second, and when the source stops.
  void droppedFramesHandlerIs(DroppedFramesHandler handler);

  /// Gets 0 once the source receives from its device again, ENODEV while it waits for the device,
  /// noNamespace while it waits for its namespace, heldBack while it is held back,
  /// an error for which Vek::lacksResources() holds while it waits for descriptors or memory to
  /// open it, notEthernet while the device of its name is not Ethernet (it is not read, and is
  /// looked at again when it changes), and the error by which it could not be opened otherwise. It
  /// is told of each change, in the home namespace only; a source starts as if it received. One
  /// that waits for its device goes on waiting for it, untold, while it lacks the means to look.
  using DeviceHandler = std::function<void(int error)>;
  void deviceHandlerIs(DeviceHandler handler);

  /// Told when the source opens in a namespace, and when it closes there, so that somebody may
  /// follow the devices of that namespace for it, and call linkChanged(). A handler that cannot
  /// follow for want of descriptors or memory raises ErrnoException: the source then waits for
  /// them as for its socket, and is followed when it is tried again.
  using FollowHandler =
      std::function<void(DeviceSource& source, const NamespaceName& netns, bool opened)>;
  void followHandlerIs(FollowHandler handler);

  /// Raises ErrnoException, except that in its home the source waits for a missing device, or for
  /// one that is not Ethernet to be replaced, and that anywhere it waits for descriptors or memory:
  /// it is tried again each second until it opens, and, for descriptors, as the sockets on their
  /// way to close finish closing.
  void open(Reader& reader, const Settings& settings) override;
  void close() override;
  Frames receive(size_t limit) override;

  /// A device `index` has come, gone or changed its name to `name` in a namespace. An open source
  /// that this may concern looks its device up again by name, and is bound again when the index
  /// changed. Index 0 means that any device may have changed.
  void linkChanged(const NamespaceName& netns, int index, std::string_view name);

  /// The name of a namespace now leads to another, or to none. An open source there lets go of its
  /// socket, which holds the namespace that it was in, and opens anew where the name leads, and is
  /// followed anew there.
  void namespaceChanged(const NamespaceName& netns);

  /// A source that is held back reads nothing, and waits as for a missing device, for another
  /// reads the device of its name; it opens where it can once it is let go.
  void heldBackIs(bool held);

  /// Takes no more frames from the device, for good, and lets its socket close meanwhile. The
  /// kernel's count of drops is looked at a last time first.
  void stop();

 private:
  class Retries;

  /// What a source needs to open, least first: in the host's own namespace a descriptor, elsewhere
  /// two more to get there and back.
  using Need = size_t;
  static constexpr size_t needs = 2;
  Need need() const { return netns_.empty() ? 0 : 1; }

  /// Where the source stands among those that wait for descriptors or memory: linked in place, so
  /// that waiting allocates nothing. Unlinked while `next` is null.
  struct WaitingLink {
    WaitingLink* previous = nullptr;
    WaitingLink* next = nullptr;
    DeviceSource* source = nullptr;
    Need need = 0;
    /// When it began to wait.
    Vek::Seconds since = 0;
  };

  void connect();
  PacketSocket reclaimed();
  void handOver(PacketSocket& socket, int index) noexcept;
  void requireEthernet(int socket);
  bool waitsAtHome(int error) const;
  void connectOrWait();
  void follow();
  void retry();
  void waitFor(int error);
  void tellShortage();
  void stopWaiting();
  void disconnect();
  void tell(int error);
  Frames receiveFromSocket(size_t limit);
  size_t throwAwayStale(size_t count);
  void takeStatistics();
  void mtuIs(U32 mtu);
  void checkMerged(size_t wireLength);
  void countDrops(Vek::Seconds now);

  std::string device_;
  Framing framing_;
  std::optional<NamespaceName> home_;
  NamespaceName netns_;
  Reader* openedBy_ = nullptr;
  U32 receiveBufferBytes_ = 0;
  /// The index to which the socket is bound.
  int boundIndex_ = 0;
  /// The index to which the socket handed over last was bound, 0 for none; unset until one is.
  std::optional<int> handedIndex_;
  int told_ = 0;
  int refusedLinkType_ = 0;
  /// What the source lacks to open its device, while it waits for it; 0 otherwise.
  int shortage_ = 0;
  bool stopped_ = false;
  bool heldBack_ = false;
  /// Whether the follow handler has taken the source since it opened.
  bool following_ = false;
  DeviceHandler deviceHandler_;
  FollowHandler followHandler_;
  U32 sampleRate_ = 0;
  size_t captureBytes_ = 0;
  U32 mtu_ = 0;
  /// What the device hands over at most, unless it merges frames or its MTU has grown.
  size_t longestUnmerged_ = std::numeric_limits<size_t>::max();
  bool mergedFramesTold_ = false;
  MergedFramesHandler mergedFramesHandler_;
  U64 dropped_ = 0;
  U64 untaken_ = 0;
  U64 stale_ = 0;
  /// The frames that the kernel has queued on the socket, by its own count, and those read from it,
  /// since the socket was made: the queue holds those in between, first in, first out. The first
  /// `staleUntil` were queued before the last change of the rate.
  struct {
    U64 queued = 0;
    U64 read = 0;
    U64 staleUntil = 0;
  } queue_;
  Vek::Seconds nextDropCount_ = 0;
  DroppedFramesHandler droppedFramesHandler_;
  PacketSocket socket_;
  std::optional<Vek::DescriptorWatch> watch_;
  WaitingLink waitingLink_{.source = this};
};

}  // namespace Pexon
