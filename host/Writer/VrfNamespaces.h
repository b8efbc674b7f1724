#pragma once

#include <map>

#include "Model/Ip.h"
#include "host/NamespaceFolder.h"
#include "host/Say.h"

namespace Host {

/// Shows each VRF's namespace in its local status only while the namespace exists, as the platform
/// does, and says which VRF waits for which namespace, and why when a file that is none stands
/// there.
class VrfNamespaces : Vek::Alarm {
 public:
  VrfNamespaces(const std::filesystem::path& folder, Say say);

  /// From now on the status shows `netns` while it exists, and the empty name while it does not.
  void follow(const Vek::Ptr<Ip::VrfStatusLocal>& status, const Pexon::NamespaceName& netns);
  void forget(const L3::VrfName& vrf) { vrfs_.erase(vrf); }

 private:
  /// What was said of a VRF's namespace.
  enum class Said : U8 { has, waits, waitsOnOther };

  struct Followed {
    Vek::Ptr<Ip::VrfStatusLocal> status;
    Pexon::NamespaceName netns;
    std::optional<NamespaceFolder::Identity> found;
    /// Since when a file that is no network namespace has stood in the namespace's place.
    Vek::Seconds otherSince = Vek::never;
    /// Nothing is said of a namespace that is there from the start.
    Said said = Said::has;
  };

  /// Looks again once a file that is no namespace may have stood long enough to be said to be one.
  void fire() override { showAll(); }
  void showAll();
  void show(Followed& vrf, const Pexon::NamespaceName& netns);
  void say(const Followed& vrf, const Pexon::NamespaceName& netns);

  Say say_;
  std::map<L3::VrfName, Followed> vrfs_;
  NamespaceFolder folder_;
};

}  // namespace Host
