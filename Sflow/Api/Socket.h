#pragma once

#include "Model/Sflow.h"
#include "Pexon/Namespace.h"
#include "Vek/Clock.h"
#include "Vek/Machine.h"

namespace Sflow::Api {

/// A VRF's two UDP sockets. It opens them in the VRF's namespace, binds them when the VRF has a
/// source interface, retries when either fails (each second while descriptors or memory are
/// short), and sets `sendingSflowDatagrams` once one is ready.
class Socket final : public Vek::PtrInterface {
  struct VekTimer : Vek::Reactor<const Vek::Clock, Socket> {
    void onTime() override { owner().handleTimer(); }
    void onRebound() override { owner().handleTimer(); }
  };

 public:
  static constexpr int closed = -1;

  explicit Socket(L3::VrfName vrfName) : vrfName_(std::move(vrfName)) {}

  const L3::VrfName& vrfName() const { return vrfName_; }
  int socket4() const { return socket4_.get(); }
  int socket6() const { return socket6_.get(); }
  /// The descriptor that is replaced is closed.
  void socket4Is(Vek::Descriptor descriptor) { socket4_ = std::move(descriptor); }
  void socket6Is(Vek::Descriptor descriptor) { socket6_ = std::move(descriptor); }

  /// Opens each family that is closed, with all its retries granted anew.
  void open();
  /// Cancels a pending retry, and the rest of an attempt whose observer is calling.
  void stopOpening();

  VEK_FIELD(U8, maxBindRetries, 18)
  /// In seconds.
  VEK_FIELD(U8, bindRetryInterval, 10)
  VEK_FIELD(Vek::String8, srcIntfName)
  /// Nothing is opened without it.
  VEK_FIELD(Vek::Ptr<SflowVrfStatus>, sflowVrfStatus)
  VEK_FIELD(Pexon::NamespaceName, netns)
  /// One count for both families.
  VEK_FIELD(U32, retriesLeft, maxBindRetries_)
  VEK_WATCHED(VekTimer, timer)

 private:
  bool needsOpening(U32 family) const;
  void doOpenSocketInternal(U32 family);
  Vek::Descriptor openDescriptor(U32 family) const;
  template <class Address>
  void bindToSource(Vek::Descriptor& descriptor, const Address& source);
  /// `opened`: the socket was opened, and only its bind failed.
  void retryLater(bool opened);
  /// Tries again after a shortage, without using up a retry of the bind.
  void retrySoon();
  void restartTimer(U32 interval);
  void handleTimer();

  L3::VrfName vrfName_;
  Vek::Descriptor socket4_;
  Vek::Descriptor socket6_;
  /// Whether the family's socket is short of descriptors or memory, as said.
  bool shortageSaid4_ = false;
  bool shortageSaid6_ = false;
};

inline Vek::Ptr<Socket> socketFactory(const L3::VrfName& vrfName) {
  return Vek::make<Socket>(vrfName);
}

}  // namespace Sflow::Api
