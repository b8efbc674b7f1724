#include "Sflow/Api/Outbox.h"

#include <cerrno>
#include <cstdio>

#include "Sflow/Trace.h"
#include "Vek/System.h"

namespace Sflow::Api {
namespace {

/// Reports a send that failed to the library, which passes it on to its error function.
void processSendToResult(const _SFLReceiver* receiver, ssize_t result) {
  if (result < 0) {
    std::array<char, 50> text;
    std::snprintf(text.data(), text.size(), "socket sendto error code: %d", errno);
    sfl_agent_sysError(&receiver->agent(), "receiver", text.data());
  } else if (result == 0) {
    sfl_agent_error(&receiver->agent(), "receiver", "socket sendto returned 0");
  }
}

}  // namespace

Outbox::Outbox(Vek::Ptr<Status> status) : status_(std::move(status)) {
  copies_.reserve(mostCopies);
}

void Outbox::add(const _SFLReceiver* receiver, int descriptor, const SocketAddress& collector,
                 Pexon::ByteView encoding) {
  if (copies_.size() == mostCopies || encoding.size() > mostBytes - bytesUsed_) send();
  const std::span<U8> room = std::span(bytes_).subspan(bytesUsed_, encoding.size());
  Pexon::WireWriter(room).bytes(encoding);
  bytesUsed_ += room.size();
  copies_.push_back({receiver, descriptor, collector, room});
}

void Outbox::endDatagram() {
  if (copies_.empty()) return countDatagram();
  ++copies_.back().datagramsEnded;
  if (!inBurst_) send();
}

void Outbox::send() noexcept {
  Vek::System& system = Vek::system();
  for (Copy& copy : copies_) {
    copy.result = system.sendto(copy.descriptor, copy.bytes.data(), copy.bytes.size(), MSG_DONTWAIT,
                                copy.collector.get(), copy.collector.size());
    if (copy.result < 0) copy.error = errno;
  }
  for (const Copy& copy : copies_) report(copy);
  copies_.clear();
  bytesUsed_ = 0;
}

void Outbox::report(const Copy& copy) noexcept {
  // A trace or a failure's record that cannot be made for want of memory costs only itself: the
  // copies are out, and their datagrams are counted all the same.
  try {
    const Pexon::IpGenAddr address = copy.collector.address();
    const bool ipv4 = address.isIpv4();
    VEK_TRACE(Trace::api, 9,
              (ipv4 ? "Sending ipv4 pkt to fd:" : "Sending ipv6 pkt to fd:")
                  << copy.descriptor << " " << address << (ipv4 ? ":" : "|")
                  << copy.collector.port() << " result " << copy.result);
    errno = copy.error;
    failedCollector_ = &copy.collector;
    processSendToResult(copy.receiver, copy.result);
  } catch (...) {  // NOLINT(bugprone-empty-catch): only the record is lost
  }
  failedCollector_ = nullptr;
  allSent_ &= copy.result > 0;
  for (U32 i = 0; i < copy.datagramsEnded; ++i) countDatagram();
}

void Outbox::countDatagram() noexcept {
  if (std::exchange(allSent_, true)) {
    status_->datagramsIs(status_->datagrams() + 1);
    return;
  }
  VEK_TRACE(Trace::api, 9, "Error sending datagram");
}

}  // namespace Sflow::Api
