#pragma once

#include "Pexon/Namespace.h"
#include "Vek/System.h"
#include "tests/Support/Datagram.h"

namespace Testing {

/// A UDP socket on a free port. Loopback delivers during the send, so nothing here waits: each
/// take returns what has arrived since the last one, of whatever form.
class Collector {
 public:
  /// `address` is a local one of either family, such as "::1"; the port is a free one unless
  /// given. Only a collector in a named namespace is opened through Vek::system(), and so shows in
  /// a SimulatedSystem's counts.
  explicit Collector(std::string_view address = "127.0.0.1", const Pexon::NamespaceName& netns = {},
                     U16 port = 0);

  U16 port() const { return port_; }
  Pexon::IpAndPort ipAndPort() const { return {address_.v4Addr(), port_}; }
  Pexon::Ip6AndPort ip6AndPort() const { return {address_.v6Addr(), port_}; }

  std::vector<Bytes> takeRaw();
  /// These raise MalformedDatagram.
  std::vector<Datagram> take();
  std::vector<FlowSample> takeFlowSamples() { return flowSamplesOf(take()); }
  std::vector<CounterSample> takeCounterSamples() { return counterSamplesOf(take()); }

  /// The source address of the last datagram taken.
  const Pexon::IpGenAddr& lastSender() const { return lastSender_; }

 private:
  Pexon::IpGenAddr address_;
  U16 port_ = 0;
  Vek::Descriptor socket_;
  Pexon::IpGenAddr lastSender_;
};

}  // namespace Testing
