/*
 * Renders the models of a switch as text, so that two switches can be compared as strings even if
 * they number their entries differently. A route's text starts from the longest match for an
 * address, follows its fecId to the hops, and adds to each hop the BGP attributes found by the
 * matched prefix. The public routeText chooses the tables by VRF and address family, and modelText
 * calls on it for the VRFs in the ARP table's id map. Ids serve as keys for the next lookup and
 * are not printed.
 */
#include "tests/host/ModelText.h"

#include <sstream>

#include "Tolvo/TableMount.h"

namespace Testing {
namespace {

using namespace Routing::Bgp;
using Pexon::IpGenAddr;

// Mounts the path just long enough to fetch the entity. The pointer is taken before the unmount,
// and callers go on using the entity through it afterwards. They dereference it unchecked, so the
// path must hold a T.
template <class T>
Vek::Ptr<T> table(const Host::Models& models, const std::string& path) {
  VekPlenk::Mount mount(models.entityManager);
  mount.handleInitialized();
  mount.doMount(path, Vek::typeName(typeid(T)), {});
  const auto found = mount.getEntity<T>(path);
  mount.doUnmount(path);
  return found;
}

template <class T>
Vek::Ptr<T> entityIn(const Vek::Ptr<Vek::Dir>& directory, const std::string& name) {
  return Vek::dynamicCast<T>(directory->entityRef(name));
}

void printAttributes(std::ostream& out, const BgpAttrInfoStatus& status, BgpAttrInfoId id) {
  const BgpAttrInfoEntry& entry = status.bgpAttrInfo(id);
  out << " {" << entry.bgpNexthop << " path";
  const AsPathAttrInfoEntry& path = *status.asPathAttrInfo(entry.asPathAttrId);
  // The numbers of all segments lie in one row, so this iterator runs on from segment to segment.
  // Lengths 2 and 2 over the data 1 2 3 4, the second segment being a set, give " path 1 2 (3 4)".
  const Pexon::AutonomousSystem* number = path.segData.begin();
  for (size_t segment = 0; segment < path.segType.size(); ++segment) {
    const bool isSet = path.segType[segment] == AsPathSegInfoType::asSet;
    for (U16 i = 0; i < path.segLen[segment]; ++i)
      out << (isSet && i == 0 ? " (" : " ") << *number++;
    if (isSet) out << ')';
  }
  // A route without communities has no entry under its id, and the word is then left out
  // altogether.
  if (const auto* list = status.commListInfo().find(entry.commListId)) {
    out << " communities";
    for (const U32 community : list->commList) out << ' ' << community;
  }
  out << " pref " << entry.localpref << '}';
}

/// The attributes of the path through `via`.
void printBgp(std::ostream& out, const BgpAttrInfoStatus& status,
              const Plenk::Routing::BgpRouteInfoStatusEntry& entry, const IpGenAddr& via) {
  // A route that BGP did not supply has no entry, and its hop is printed without attributes.
  if (!entry) return;
  // The same field is a key into two tables: without ECMP it names one set of attributes, with
  // ECMP an entry of bgpAttrInfoSet.
  if (!entry.ecmp) return printAttributes(out, status, entry.bgpAttrInfoId);
  // The hop that packets take need not be the next hop that BGP announced; this table leads from
  // the first back to the second.
  const auto* resolved = status.resolvedNexthop().find(via);
  if (!resolved) return;
  const auto& set = *status.bgpAttrInfoSet().find(entry.bgpAttrInfoId);
  for (const IpGenAddr& nexthop : (*resolved)->bgpNexthop().keys()) {
    // Several BGP next hops may resolve through one hop. Those that are no part of this route's
    // set yield an id that tests false, and are passed over.
    if (const BgpAttrInfoId id = set->bgpAttrInfoId(nexthop)) printAttributes(out, status, id);
  }
}

template <class Addr>
std::string routeText(const Routing::RouteTable<Addr>& routes,
                      const Routing::ForwardingTable<Addr>& forwarding,
                      const Plenk::Routing::BgpRouteInfoStatus& bgpRoutes,
                      const BgpAttrInfoStatus& attributes, const Addr& address) {
  using enum Routing::RouteType;
  static const std::map<Routing::RouteType, std::string> names = {
      {connected, "connected"}, {receive, "cpu"}, {staticRoute, "static"}, {bgp, "bgp"}};
  const auto* match = routes.route().longestMatch(address);
  if (!match) return "none";
  std::ostringstream out;
  out << match->prefix << ' ' << names.at(match->value.routeType);
  for (const auto& via : Host::orEmpty(forwarding.fec().find(match->value.fecId))) {
    out << " via " << via.hop << ' ' << via.intf;
    printBgp(out, attributes, bgpRoutes.entry(match->prefix), via.hop);
  }
  return out.str();
}

// The title is printed even for an empty collection, so "nothing there" shows up in a comparison
// as well.
void printKeys(std::ostream& out, const char* title, const auto& collection) {
  out << '\n' << title;
  for (const auto& key : collection.keys()) out << ' ' << key;
}

void printPorts(std::ostream& out, const Host::Models& models) {
  printKeys(out, "configs", models.ethIntfConfigDir->intfConfig());
  printKeys(out, "physical configs", models.ethPhyIntfConfigDir->intfConfig());
  printKeys(out, "LAG configs", models.ethLagIntfConfigDir->intfConfig());
  printKeys(out, "statuses", models.allIntfStatusDir->intfStatus());
  printKeys(out, "physical statuses", models.ethPhyIntfStatusDir->intfStatus());
  printKeys(out, "local statuses", models.allIntfStatusLocalDir->intfStatusLocal());
  printKeys(out, "switchports", models.bridgingConfig->switchIntfConfig());
  printKeys(out, "LACP", models.lacpStatus->portStatus());
  // Puts what several models say of one interface on one line: blocked and the VLAN are looked up
  // by its name in the topology and bridging models. The enums are printed as their numbers.
  for (const auto& [intf, status] : models.ethIntfStatusDir->intfStatus().items()) {
    out << '\n'
        << intf << " ifIndex " << status->ifIndex() << " link "
        << static_cast<int>(status->linkStatus()) << " model "
        << static_cast<int>(status->forwardingModel()) << " inOctets "
        << status->counter()->statistics().inOctets << " blocked "
        << models.topoConfig->blocked(intf) << " VLAN "
        << models.bridgingConfig->switchIntfConfig(intf).nativeVlan;
  }
  for (const auto& [intf, lag] : models.ethLagIntfStatusDir->intfStatus().items()) {
    printKeys(out, lag->name().c_str(), lag->member());
  }
  for (const auto& [intf, status] : models.ipStatus->ipIntfStatus().items()) {
    out << '\n' << intf << ' ' << status->vrf() << ' ' << status->activeAddrWithMask();
  }
  for (const auto& [intf, status] : models.ip6Status->intf().items()) {
    // The joined title is a temporary that lasts until the call returns, which is as long as its
    // c_str() is needed.
    printKeys(out, (status->name() + ' ' + status->vrf().stringValue()).c_str(), status->addr());
  }
}

void printVrfs(std::ostream& out, const Host::Models& models,
               const std::vector<std::string>& addresses) {
  printKeys(out, "routing", models.routingVrfInfoDir->entry());
  printKeys(out, "exports", models.bgpExportStatusDir->entry());
  for (const auto& [vrf, status] : models.allVrfStatusLocal->vrf().items()) {
    out << '\n' << vrf << ' ' << status->networkNamespace() << static_cast<int>(status->state());
  }
  // The id goes only into the key of the neighbour lookup. Each VRF of this map must have its
  // entity in bgpAttrInfoStatusDir, as the pointer is used unchecked.
  for (const auto& [vrf, id] : models.arpPlenkVrfIdMap->vrfId().items()) {
    const auto bgp = entityIn<BgpAttrInfoStatus>(models.bgpAttrInfoStatusDir, vrf);
    // The sizes reveal entries that no route refers to any longer, which the texts of the routes
    // below would not show.
    out << '\n'
        << vrf << " AS " << bgp->ourAs() << " sizes " << bgp->bgpAttrInfo().size() << ' '
        << bgp->bgpAttrInfoSet().size() << ' ' << bgp->resolvedNexthop().size() << ' '
        << bgp->asPathAttrInfo().size() << ' ' << bgp->commListInfo().size();
    for (const std::string& address : addresses) {
      out << '\n'
          << Testing::routeText(models, vrf, address) << " neighbour "
          << Host::orEmpty(models.arpPlenk->neighbor().find({id, IpGenAddr(address)}));
    }
  }
  out << "\nsizes " << models.arpPlenk->neighbor().size() << ' '
      << models.forwardingStatus->fec().size() << ' ' << models.forwarding6Status->fec().size();
}

}  // namespace

std::string routeText(const Host::Models& models, const std::string& vrf,
                      std::string_view address) {
  using Plenk::Routing::BgpRouteInfoStatus;
  const IpGenAddr target(address);
  const auto attributes = entityIn<BgpAttrInfoStatus>(models.bgpAttrInfoStatusDir, vrf);
  if (!target.isIpv4()) {
    // IPv6 routes are looked up in the default VRF alone; any other VRF answers "none" for an IPv6
    // address.
    if (vrf != "default") return "none";
    return routeText(*models.route6Status, *models.forwarding6Status,
                     *table<BgpRouteInfoStatus>(models, "routing6/bgp/bgpRouteInfoStatus/default"),
                     *attributes, target.v6Addr());
  }
  // For the default VRF the path becomes "routing/status", for red "routing/vrf/status/red". The
  // BGP table's path ends in the VRF's name in both cases.
  const std::string suffix = vrf == "default" ? "/status" : "/vrf/status/" + vrf;
  return routeText(*table<Plenk::Fib::RouteStatus>(models, "routing" + suffix),
                   *table<Plenk::Fib::ForwardingStatus>(models, "forwarding" + suffix),
                   *table<BgpRouteInfoStatus>(models, "routing/bgp/bgpRouteInfoStatus/" + vrf),
                   *attributes, target.v4Addr());
}

std::string modelText(const Host::Models& models, const std::vector<std::string>& addresses) {
  std::ostringstream out;
  out << "enabled " << models.config->enabled() << " rate " << models.config->sampleRate()
      << " MACs " << models.plenkBridgingStatus->host().size() << ' '
      << models.vrMacStatus->vrrpVirtualMac().size();
  printKeys(out, "disabled", models.config->disabledIntf());
  printKeys(out, "tunnels", models.tunnelConfig->decapAddr());
  for (const auto& [vrf, config] : models.config->sflowVrfConfig().items()) {
    out << '\n' << vrf << ' ' << config->switchIpAddr() << ' ' << config->srcIntfName();
    for (const auto& [host, collector] : config->collectorHostAndPort().items()) {
      out << ' ' << collector;
    }
  }
  printPorts(out, models);
  printVrfs(out, models, addresses);
  return out.str();
}

}  // namespace Testing
