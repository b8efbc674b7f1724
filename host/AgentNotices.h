#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "Model/Sflow.h"
#include "Vek/EventLoop.h"
#include "Vek/Trace.h"
#include "host/Say.h"

namespace Host {

/// Tells what the agent's library reports and the agent's traces would show only at a level that
/// the default setting leaves out: samples too long for a datagram, and failed sends. Each cause
/// is told at most once a minute, with how many times it came since it was last told, and what is
/// not yet told at the end. While it lives it keeps those records, whatever the trace setting
/// shows.
class LibraryNotices final : private Vek::Alarm {
 public:
  explicit LibraryNotices(Say say);
  LibraryNotices(const LibraryNotices&) = delete;
  LibraryNotices& operator=(const LibraryNotices&) = delete;
  ~LibraryNotices() override;

  /// Tells each count that is not yet told, however recently its cause was told: the host is about
  /// to exit.
  void tellTheRest() noexcept;

 private:
  struct Cause {
    /// The library's words, the latest.
    std::string report;
    U64 untold = 0;
    Vek::Seconds nextNotice = 0;
  };

  void keep(const Vek::TraceRecord& record);
  void fire() override;
  /// A cause's line, which empties its count. It is made in room taken in advance.
  const std::string& notice(const std::string& cause, Cause& counted);

  Say say_;
  std::string line_;
  /// By the collector whose sends failed and the failure, or one for every sample too long.
  std::map<std::string, Cause, std::less<>> causes_;
};

/// Tells which collector of which VRF receives nothing because the VRF has no source address of
/// the collector's family, or because the socket of that family cannot be bound to it: once, and
/// again whenever that changes. It follows the published status.
class SilentCollectors final : private Vek::Observer<const Sflow::Status>, private Vek::Alarm {
 public:
  SilentCollectors(Vek::Ptr<const Sflow::Status> status, Say say);

 private:
  /// One VRF's entry, of whose every change the owner hears.
  class VrfWatch final : public Vek::Observer<const Sflow::SflowVrfStatus> {
   public:
    VrfWatch(SilentCollectors& owner, Vek::Ptr<const Sflow::SflowVrfStatus> vrf)
        : Observer(std::move(vrf)), owner_(owner) {}

   private:
    void onSrcIpAddr() override { owner_.changed(*notifier()); }
    void onSrcIp6Addr() override { owner_.changed(*notifier()); }
    void onCollectorIpAndPort(const Vek::String8&) override { owner_.changed(*notifier()); }
    void onCollectorIp6AndPort(const Vek::String8&) override { owner_.changed(*notifier()); }
    void onSrcIpAddrBindError() override { owner_.changed(*notifier()); }
    void onSrcIp6AddrBindError() override { owner_.changed(*notifier()); }
    void onRebound() override { owner_.changed(*notifier()); }
    SilentCollectors& owner_;
  };

  void onSflowVrfStatus(const L3::VrfName& vrf) override;
  /// The agent writes an entry in steps, a collector before its source address, say, so a VRF
  /// that may have a silent collector is looked at once it is done. One that has none has none
  /// to tell, and waits for nothing.
  void changed(const Sflow::SflowVrfStatus& vrf);
  /// A look for which nothing is left to see is not waited for.
  void settleIfNoneSilent();
  void fire() override;

  Say say_;
  std::map<L3::VrfName, std::unique_ptr<VrfWatch>> watches_;
  /// Each VRF's silent collectors as they were told.
  std::map<L3::VrfName, std::set<std::string>> told_;
};

}  // namespace Host
