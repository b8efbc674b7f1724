#pragma once

#include <filesystem>
#include <random>

#include "Pexon/IntfId.h"
#include "tests/Support/Frame.h"
#include "tests/Support/TemporaryDirectory.h"

namespace Bench {

/// A made-up switch and its traffic, the same in every run. All its ports are trunks and sample
/// every frame. Frames come in on the first half of them, and leave by the second.
class Network {
 public:
  static constexpr size_t frameSize = 200;

  /// A switch with MAC addresses adds the switch record to its samples; one with routes, all three.
  struct Shape {
    size_t ports = 64;
    size_t macAddresses = 0;
    size_t routes = 0;
    size_t distinctPaths = 0;
    bool ipv6 = false;
    U32 pollingInterval = 0;
  };

  Network(const Shape& shape, U16 collectorPort);

  const Shape& shape() const { return shape_; }
  std::filesystem::path stateFile() const { return directory_.path() / "state.json"; }

  /// The ports on which frames come in, in turn.
  Pexon::IntfId inputPort(size_t turn) const;
  bool isOutputIfIndex(U32 ifIndex) const {
    return ifIndex > shape_.ports / 2 && ifIndex <= shape_.ports;
  }

  /// A frame between two random hosts, or from and to random addresses of random routes.
  Testing::Frame randomFrame();

 private:
  size_t below(size_t limit) { return random_() % limit; }
  template <size_t N>
  size_t weighted(const std::array<double, N>& weights);
  template <class Addr>
  Addr randomAddressIn(const Pexon::BasicPrefix<Addr>& prefix);
  Pexon::IpGenAddr randomRoutedAddress();
  Pexon::Prefix randomIpv4Prefix();
  Pexon::Ip6Prefix randomIpv6Prefix();
  std::string randomPath();

  std::string peerSubnet(size_t peer) const;
  void writeSflow(std::ostream& out, U16 collectorPort) const;
  void writeInterfaces(std::ostream& out) const;
  void writeMacTable(std::ostream& out) const;
  void writeVrf(std::ostream& out);

  Shape shape_;
  std::mt19937_64 random_;
  std::vector<Pexon::IpGenPrefix> prefixes_;
  Testing::TemporaryDirectory directory_;
};

}  // namespace Bench
