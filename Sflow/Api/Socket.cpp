/*
 * Opens a VRF's IPv4 and IPv6 sockets, binds them to the source address if a source interface is
 * set, and marks the VRF as sending. A failure arms the one timer that both families share, and
 * its tick tries whichever family is still closed. Writing the status can run observers that call
 * back into this object, so the order of those writes matters.
 */
#include "Sflow/Api/Socket.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "Sflow/Api/SocketAddress.h"
#include "Sflow/Trace.h"
#include "Vek/Error.h"

namespace Sflow::Api {
namespace {

constexpr U32 families[] = {AF_INET, AF_INET6};
constexpr int sendBufferSize = 4194304;
constexpr int priority = 2;
/// In seconds: a socket that a shortage kept from being made is tried again as the device sources
/// are, so that the VRF sends again within a second or two of the shortage's end.
constexpr U32 shortageRetryInterval = 1;

bool setOption(const Vek::Descriptor& descriptor, int option, int value) {
  return Vek::system().setsockopt(descriptor.get(), SOL_SOCKET, option, &value, sizeof(value)) >= 0;
}

template <class Address>
void bindOrThrow(const Vek::Descriptor& descriptor, const Address& source) {
  const SocketAddress address(Pexon::AddrAndPort<Address>{.address = source});
  if (Vek::system().bind(descriptor.get(), address.get(), address.size()) >= 0) return;
  // Saved at once, because building the message may change errno.
  const int error = errno;
  throw Vek::ErrnoException(error, "Bind failed to source IP " + source.stringValue());
}

}  // namespace

void Socket::open() {
  for (const U32 family : families) {
    // Asked afresh for each family, since opening the first may run an observer that calls
    // stopOpening(), which must keep the second from being opened.
    if (!needsOpening(family)) continue;
    retriesLeftIs(maxBindRetries());
    doOpenSocketInternal(family);
  }
}

void Socket::stopOpening() {
  timerDel();
  // Without a status needsOpening() is false for both families, which ends a loop in open() or
  // handleTimer() that is still running.
  sflowVrfStatusIs(nullptr);
}

void Socket::handleTimer() {
  VEK_TRACE(Trace::api, 9, "void Sflow::Api::Socket::handleTimer()");
  for (const U32 family : families) {
    if (needsOpening(family)) doOpenSocketInternal(family);
  }
}

bool Socket::needsOpening(U32 family) const {
  return sflowVrfStatus() && !(family == AF_INET ? socket4_ : socket6_);
}

void Socket::doOpenSocketInternal(U32 family) {
  constexpr const char* signature = "void Sflow::Api::Socket::doOpenSocketInternal(U32)";
  const bool ipv4 = family == AF_INET;
  VEK_TRACE(Trace::api, 9,
            signature << " for " << vrfName_ << " addrType " << (ipv4 ? "IPV4" : "IPV6"));
  Vek::Descriptor& descriptor = ipv4 ? socket4_ : socket6_;
  descriptor = openDescriptor(family);
  bool& shortageSaid = ipv4 ? shortageSaid4_ : shortageSaid6_;
  if (!descriptor) {
    // openDescriptor() leaves the cause in errno, which has to be read before the trace can change
    // it.
    const int error = errno;
    const bool shortage = Vek::lacksResources(error);
    // A shortage is tried again each second while it lasts, and said as it begins.
    if (!shortage || !shortageSaid) {
      VEK_TRACE(Trace::api, 1,
                "IP socket open failed for VRF: " << vrfName_ << ": " << std::strerror(error));
    }
    // A failure of another kind clears the flag, so a shortage that follows it is traced again.
    shortageSaid = shortage;
    if (shortage) {
      retrySoon();
    } else {
      retryLater(false);
    }
    return;
  }
  shortageSaid = false;
  VEK_TRACE(Trace::api, 9, signature << " socket fd:" << descriptor.get() << " for " << vrfName_);

  // With no source interface nothing is bound, and the socket is ready as soon as it is open.
  if (srcIntfName().empty()) {
    sflowVrfStatus()->sendingSflowDatagramsIs(true);
  } else if (ipv4) {
    bindToSource(descriptor, sflowVrfStatus()->srcIpAddr());
  } else {
    bindToSource(descriptor, sflowVrfStatus()->srcIp6Addr());
  }
}

// Returns an empty descriptor with errno set if the socket cannot be made or its send buffer
// cannot be sized. A priority that cannot be set is only traced, and the socket is used without
// it.
Vek::Descriptor Socket::openDescriptor(U32 family) const {
  Vek::Descriptor descriptor(
      Pexon::socketAt(static_cast<int>(family), SOCK_DGRAM, IPPROTO_UDP, netns()));
  if (!descriptor) return {};
  if (!setOption(descriptor, SO_SNDBUF, sendBufferSize)) {
    const int error = errno;
    VEK_TRACE(Trace::api, 1,
              "setsockopt(SOL_SOCKET, SO_SNDBUF) for ip socket" << ": " << std::strerror(error));
    errno = error;
    return {};
  }
  if (!setOption(descriptor, SO_PRIORITY, priority)) {
    VEK_TRACE(Trace::api, 1, "IP socket setsockopt failed for VRF: " << vrfName_);
  }
  return descriptor;
}

template <class Address>
void Socket::bindToSource(Vek::Descriptor& descriptor, const Address& source) {
  constexpr auto bindErrorIs = std::is_same_v<Address, Pexon::IpAddr>
                                   ? &SflowVrfStatus::srcIpAddrBindErrorIs
                                   : &SflowVrfStatus::srcIp6AddrBindErrorIs;
  // The status is written last, as its observers may drop this socket.
  const Vek::Ptr<SflowVrfStatus> status = sflowVrfStatus();
  // A zero source counts as no bind error and uses up no retry. The socket stays open and unbound,
  // and sending is not switched on here.
  if (source.isZero()) {
    (*status.*bindErrorIs)(0);
    return;
  }
  try {
    const Vek::Expect expect(Vek::ErrnoException::id);
    bindOrThrow(descriptor, source);
  } catch (const Vek::ErrnoException& failure) {
    VEK_TRACE(Trace::api, 1,
              "Exception trying to bind socket to src IP "
                  << source << " error no " << failure.error() << " ("
                  << std::strerror(failure.error()) << ")");
    // The descriptor is emptied so that needsOpening() holds at the next tick. The retry is armed
    // before the error is published, so that an observer calling stopOpening() also cancels that
    // retry.
    descriptor = {};
    retryLater(true);
    (*status.*bindErrorIs)(failure.error());
    return;
  }
  VEK_TRACE(Trace::api, 9, "Successfull bind to IP address " << source);
  status->sendingSflowDatagramsIs(true);
  (*status.*bindErrorIs)(0);
}

void Socket::retryLater(bool opened) {
  // With 18 retries granted and one family failing, the first 18 failures each arm the timer and
  // the 19th gives up. If both families fail, each tick takes two from the shared count.
  if (retriesLeft() == 0) {
    VEK_TRACE(Trace::api, 1,
              (opened ? " Bind to source IP address" : " Opening IP socket")
                  << " failed All retries ");
    return;
  }
  if (!timer()) timerIs(Vek::activityManager()->clock());
  restartTimer(bindRetryInterval());
  retriesLeftIs(retriesLeft() - 1);
  VEK_TRACE(Trace::api, 1,
            " Retrying " << (opened ? "binding to src ip. " : "opening IP socket. ")
                         << retriesLeft() << " retries left ");
}

void Socket::retrySoon() {
  if (!timer()) timerIs(Vek::activityManager()->clock());
  restartTimer(shortageRetryInterval);
}

void Socket::restartTimer(U32 interval) {
  VEK_TRACE(Trace::api, 9, "void Sflow::Api::Socket::restartTimer(U32)");
  // The time is absolute and serves both families: if an IPv4 bind asks for 10 seconds and an IPv6
  // shortage then asks for 1, both are tried after 1.
  timer_.reactor().timeMinIs(Vek::now() + interval);
}

}  // namespace Sflow::Api
