#include "host/Writer/VrfNamespaces.h"

namespace Host {

VrfNamespaces::VrfNamespaces(const std::filesystem::path& folder, Say say)
    : say_(std::move(say)), folder_(folder, [this] {
        for (auto& [name, vrf] : vrfs_) show(vrf, vrf.netns);
      }) {}

void VrfNamespaces::follow(const Vek::Ptr<Ip::VrfStatusLocal>& status,
                           const Pexon::NamespaceName& netns) {
  Followed& vrf = vrfs_[status->vrfName()];
  vrf.status = status;
  show(vrf, netns);
}

void VrfNamespaces::show(Followed& vrf, const Pexon::NamespaceName& netns) {
  const auto found = folder_.find(netns);
  const bool waited = !vrf.netns.empty() && !vrf.found;
  Ip::VrfStatusLocal& status = *vrf.status;
  // A namespace made anew under the same name is another network, and the agent must let go of
  // the one that has gone.
  if (found && vrf.found && *found != *vrf.found && status.networkNamespace() == netns) {
    status.networkNamespaceIs({});
  }
  status.networkNamespaceIs(found ? netns : Pexon::NamespaceName());
  const bool waits = !found;
  if (waits != waited || (waits && netns != vrf.netns)) {
    say_("VRF " + status.vrfName().stringValue() + (waits ? " waits for" : " has") +
         " its namespace " + (folder_.path() / netns.stringValue()).string());
  }
  vrf.netns = netns;
  vrf.found = found;
}

}  // namespace Host
