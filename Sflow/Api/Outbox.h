#pragma once

#include <array>
#include <vector>

#include "Model/Sflow.h"
#include "Sfl/Sfl.h"
#include "Sflow/Api/SocketAddress.h"

namespace Sflow::Api {

/// Sends each collector's copy of a datagram, reports the failures, and counts the datagrams of
/// which no copy failed.
class Outbox {
 public:
  /// While one lives the copies wait, to go out in a row. A system call costs the code around it
  /// its TLB entries and its predictions, so calls in a row are much cheaper than calls between
  /// samples. No socket may be closed meanwhile.
  class Burst {
   public:
    explicit Burst(Outbox& outbox) : outbox_(outbox) { outbox_.inBurst_ = true; }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;
    ~Burst() {
      outbox_.inBurst_ = false;
      outbox_.send();
    }

   private:
    Outbox& outbox_;
  };

  explicit Outbox(Vek::Ptr<Status> status);

  void add(const _SFLReceiver* receiver, int descriptor, const SocketAddress& collector,
           Pexon::ByteView encoding);
  /// Follows the last copy of a datagram, and sends them unless a burst is on.
  void endDatagram();

  /// The collector whose send is being reported to the library, while it is, so that a failure's
  /// report can name it; none otherwise.
  const SocketAddress* failedCollector() const { return failedCollector_; }

 private:
  struct Copy {
    const _SFLReceiver* receiver;
    int descriptor;
    SocketAddress collector;
    Pexon::ByteView bytes;
    /// The datagrams that end here: the copy's own, and later ones that went to nobody.
    U32 datagramsEnded = 0;
    ssize_t result = 0;
    int error = 0;
  };

  static constexpr size_t mostCopies = 64;
  /// No datagram is longer.
  static constexpr size_t mostBytes = size_t{64} * 1024;

  /// Never throws, for a burst's end sends too.
  void send() noexcept;
  void report(const Copy& copy) noexcept;
  void countDatagram() noexcept;

  Vek::Ptr<Status> status_;
  std::vector<Copy> copies_;
  std::array<U8, mostBytes> bytes_;
  size_t bytesUsed_ = 0;
  bool inBurst_ = false;
  /// Whether no copy of the current datagram has failed so far.
  bool allSent_ = true;
  const SocketAddress* failedCollector_ = nullptr;
};

}  // namespace Sflow::Api
