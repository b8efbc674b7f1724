#include "host/State/Change.h"

namespace Host {

VrfChange::VrfChange(const VrfState* before)
    : VrfSettings(orEmpty<VrfSettings>(before)),
      before(before),
      held(before != nullptr),
      neighbors(orEmpty(before).neighbors),
      routes(orEmpty(before).routes) {}

Change::Change(const State& before)
    : Settings(static_cast<const Settings&>(before)),
      before(before),
      interfaces(before.interfaces),
      vrrpVirtualMacs(before.vrrpVirtualMacs),
      macTable(before.macTable) {}

VrfChange& Change::vrf(const L3::VrfName& name) {
  return vrfs.try_emplace(name, lookUp(before.vrfs, name)).first->second;
}

bool Change::holdsVrf(const L3::VrfName& name) const {
  const VrfChange* touched = lookUp(vrfs, name);
  return touched ? touched->held : before.vrfs.contains(name);
}

const Interned<Paths>* Change::route(const L3::VrfName& name,
                                     const Pexon::IpGenPrefix& prefix) const {
  const VrfChange* touched = lookUp(vrfs, name);
  return touched ? touched->routes.after(prefix) : lookUp(before.vrfs.at(name).routes, prefix);
}

void Change::commit(State& state) && {
  std::swap<Settings>(state, *this);
  std::move(interfaces).commit(state.interfaces);
  std::move(vrrpVirtualMacs).commit(state.vrrpVirtualMacs);
  std::move(macTable).commit(state.macTable);
  for (auto& [name, change] : vrfs) {
    if (!change.held) {
      state.vrfs.erase(name);
      continue;
    }
    VrfState& target = state.vrfs[name];
    std::swap<VrfSettings>(target, change);
    std::move(change.neighbors).commit(target.neighbors);
    std::move(change.routes).commit(target.routes);
  }
  for (const auto& [key, count] : references) {
    S64& total = state.references[key];
    total += count;
    if (total == 0) state.references.erase(key);
  }
}

}  // namespace Host
