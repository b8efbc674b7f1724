#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Model/Sflow.h"
#include "PacketAccess/DeviceSource.h"
#include "host/DeviceCounter.h"
#include "host/DeviceWatcher.h"
#include "host/Say.h"

namespace Host {

using Framing = Pexon::Framing;

class DropNotice;

struct PortWiring {
  /// Empty for a port without a Linux device.
  std::string device;
  Pexon::NamespaceName netns;
  Framing framing = Framing::plain;

  bool operator==(const PortWiring&) const = default;
};

/// Checks that devices can be opened, with one packet socket for each namespace, for the kernel
/// makes the closing of each wait for every other processor.
class DeviceCheck {
 public:
  /// Raises ErrnoException, whose text says why in the operator's words, when the wiring names a
  /// device that cannot be opened, or one that is not Ethernet (Pexon::notEthernet).
  void operator()(const PortWiring& wiring);

 private:
  std::map<Pexon::NamespaceName, Pexon::PacketSocket> sockets_;
};

/// Stands in for the forwarding hardware: it gives each port a source of frames and counters, and
/// samples as the agent's hardware configuration says.
class Hardware final : private Vek::Observer<const Sflow::HwConfig> {
 public:
  /// What a port's status is to carry.
  struct Port {
    Vek::Ptr<Pexon::FrameSource> source;
    /// The kernel's for a port with a device; otherwise it holds what is written to it.
    Vek::Ptr<Interface::EthIntfCounter> counter;
  };

  /// How frames are fed to a port at present.
  struct Inlet {
    Vek::Ptr<Pexon::FedSource> source;
    Framing framing;
    /// Each frame is taken with probability 1 / rate; none at 0.
    U32 rate;
  };

  /// `say` is told when a port's device hands over merged frames, when it waits for its device, or
  /// for descriptors or memory to open it, and when it has it again, why a device could not be
  /// opened, of a device that is not Ethernet, and of the frames that the kernel dropped.
  /// Devices are followed by name, in their namespaces.
  /// Two ports whose names come to lead to one namespace, naming one device there, do not both
  /// read it: the one that read it goes on, and the other is held back, and says so, until they
  /// part.
  Hardware(Vek::Ptr<const Sflow::HwConfig> config, Vek::Ptr<Sflow::HwStatus> status, Say say);
  Hardware(const Hardware&) = delete;
  Hardware& operator=(const Hardware&) = delete;
  ~Hardware() override;

  /// Raises ErrnoException when the wiring names a device that cannot be opened, or that is not
  /// Ethernet.
  static void checkDevice(const PortWiring& wiring) { DeviceCheck()(wiring); }

  /// A port that keeps its device and framing keeps its source and counter.
  Port portIs(Pexon::IntfId intf, const PortWiring& wiring);
  void portDel(Pexon::IntfId intf);

  /// Takes no more frames, for good, and closes the devices' sockets. What the kernel dropped and
  /// is not yet told is told now.
  void stop();

  /// None for an interface that is not a port.
  std::optional<Inlet> inlet(Pexon::IntfId intf) const;

 private:
  struct WiredPort {
    PortWiring wiring;
    Vek::Ptr<Pexon::FedSource> source;
    Vek::Ptr<Interface::EthIntfCounter> counter;
    /// Of a port with a device. The source may outlive the port, and shares it.
    std::shared_ptr<DropNotice> drops;
    /// Of a port with a device: the port that reads the device while this one is held back from
    /// it, and the empty id otherwise. The source's handler shares it.
    std::shared_ptr<Pexon::IntfId> heldBy;
    /// Of the port's namespace when the devices were last shared out.
    std::optional<NamespaceFolder::Identity> identity;
  };

  void onEnabled() override { programAll(); }
  void onSampleRate() override { programAll(); }
  void onRunIntf(Pexon::IntfId intf) override { program(intf); }

  WiredPort wire(Pexon::IntfId intf, const PortWiring& wiring) const;
  void tellAbout(Pexon::IntfId intf, const PortWiring& wiring,
                 const std::shared_ptr<Pexon::IntfId>& heldBy, Pexon::DeviceSource& source) const;
  U32 rate(Pexon::IntfId intf, Framing framing) const;
  void program(Pexon::IntfId intf);
  void programAll();
  std::exception_ptr programEach();
  void shareDevices();
  void holdBack(WiredPort& port, Pexon::IntfId by);

  Vek::Ptr<Sflow::HwStatus> status_;
  Say say_;
  std::unordered_map<Pexon::IntfId, WiredPort> ports_;
  bool stopped_ = false;
  /// Whether a port is held back from its device.
  bool heldBack_ = false;
  /// The sources may outlive the hardware in the agent's hands, and share it.
  std::shared_ptr<DeviceWatcher> watcher_ = std::make_shared<DeviceWatcher>();
};

}  // namespace Host
