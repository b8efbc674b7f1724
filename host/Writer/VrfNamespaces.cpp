#include "host/Writer/VrfNamespaces.h"

namespace Host {
namespace {

/// A namespace is made on an empty file, and leaves its file behind for a moment when it goes: a
/// file that is no namespace is said to be none only once it has stood for this long, so that
/// making and deleting a namespace say nothing of it.
constexpr Vek::Seconds settleTime = 1;

}  // namespace

VrfNamespaces::VrfNamespaces(const std::filesystem::path& folder, Say say)
    : say_(std::move(say)), folder_(folder, [this] { showAll(); }) {}

void VrfNamespaces::follow(const Vek::Ptr<Ip::VrfStatusLocal>& status,
                           const Pexon::NamespaceName& netns) {
  Followed& vrf = vrfs_[status->vrfName()];
  vrf.status = status;
  show(vrf, netns);
}

void VrfNamespaces::showAll() {
  for (auto& [name, vrf] : vrfs_) show(vrf, vrf.netns);
}

void VrfNamespaces::show(Followed& vrf, const Pexon::NamespaceName& netns) {
  const auto found = folder_.find(netns);
  Ip::VrfStatusLocal& status = *vrf.status;
  // A namespace made anew under the same name is another network, and the agent must let go of
  // the one that has gone.
  if (found && vrf.found && *found != *vrf.found && status.networkNamespace() == netns) {
    status.networkNamespaceIs({});
  }
  status.networkNamespaceIs(found ? netns : Pexon::NamespaceName());

  const Vek::Seconds now = Vek::now();
  if (found || !folder_.holds(netns)) {
    vrf.otherSince = Vek::never;
  } else if (vrf.otherSince == Vek::never || netns != vrf.netns) {
    vrf.otherSince = now;
  }
  const bool otherHasStood = now >= vrf.otherSince + settleTime;
  if (vrf.otherSince != Vek::never && !otherHasStood) {
    timeMinIs(std::min(timeMin(), vrf.otherSince + settleTime));
  }
  const Said said = found ? Said::has : otherHasStood ? Said::waitsOnOther : Said::waits;
  if (said != vrf.said || (said != Said::has && netns != vrf.netns)) {
    vrf.said = said;
    say(vrf, netns);
  }
  vrf.netns = netns;
  vrf.found = found;
}

void VrfNamespaces::say(const Followed& vrf, const Pexon::NamespaceName& netns) {
  const std::string file = (folder_.path() / netns.stringValue()).string();
  const std::string name = vrf.status->vrfName().stringValue();
  switch (vrf.said) {
    case Said::has:
      return say_("VRF " + name + " has its namespace " + file);
    case Said::waits:
      return say_("VRF " + name + " waits for its namespace " + file);
    case Said::waitsOnOther:
      return say_("VRF " + name + " waits for its namespace " + file +
                  ": the file there is not a network namespace");
  }
}

}  // namespace Host
