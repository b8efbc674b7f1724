#pragma once

#include <map>

#include "Model/Ip.h"
#include "host/NamespaceFolder.h"
#include "host/Say.h"

namespace Host {

/// Shows each VRF's namespace in its local status only while the namespace exists, as the platform
/// does, and says which VRF waits for which namespace.
class VrfNamespaces {
 public:
  VrfNamespaces(const std::filesystem::path& folder, Say say);

  /// From now on the status shows `netns` while it exists, and the empty name while it does not.
  void follow(const Vek::Ptr<Ip::VrfStatusLocal>& status, const Pexon::NamespaceName& netns);
  void forget(const L3::VrfName& vrf) { vrfs_.erase(vrf); }

 private:
  struct Followed {
    Vek::Ptr<Ip::VrfStatusLocal> status;
    Pexon::NamespaceName netns;
    std::optional<NamespaceFolder::Identity> found;
  };

  void show(Followed& vrf, const Pexon::NamespaceName& netns);

  Say say_;
  std::map<L3::VrfName, Followed> vrfs_;
  NamespaceFolder folder_;
};

}  // namespace Host
