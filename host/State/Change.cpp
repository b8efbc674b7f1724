/*
 * Collects one patch beside a state, then turns that state into the new one. Settings are copied
 * whole, while tables are Edits that point into the state's maps, so the state must outlive the
 * change. Lookups prefer a VRF that the change touched and fall back to the state. makeRoomIn
 * comes before commit, which then only swaps, moves and relinks map nodes.
 */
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
  // Only the first call for a name builds the entry; later ones return the same edits.
  return vrfs.try_emplace(name, lookUp(before.vrfs, name)).first->second;
}

bool Change::holdsVrf(const L3::VrfName& name) const {
  const VrfChange* touched = lookUp(vrfs, name);
  return touched ? touched->held : before.vrfs.contains(name);
}

const Interned<Paths>* Change::route(const L3::VrfName& name,
                                     const Pexon::IpGenPrefix& prefix) const {
  const VrfChange* touched = lookUp(vrfs, name);
  // `at` throws for a VRF that neither side holds, so ask holdsVrf first.
  return touched ? touched->routes.after(prefix) : lookUp(before.vrfs.at(name).routes, prefix);
}

void Change::makeRoomIn(State& state) {
  for (const auto& [name, change] : vrfs) {
    if (!change.held) continue;
    if (!change.before) newVrfs.try_emplace(name);
    VrfState& target = change.before ? state.vrfs.at(name) : newVrfs.at(name);
    change.neighbors.makeRoomIn(target.neighbors);
    change.routes.makeRoomIn(target.routes);
  }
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
    // The node from makeRoomIn moves over whole, so the lookup below finds it and need not
    // allocate.
    if (auto made = newVrfs.extract(name)) state.vrfs.insert(std::move(made));
    VrfState& target = state.vrfs[name];
    std::swap<VrfSettings>(target, change);
    std::move(change.neighbors).commit(target.neighbors);
    std::move(change.routes).commit(target.routes);
  }
  // A count that the state lacks moves there whole, which allocates nothing.
  for (auto entry = references.begin(); entry != references.end();) {
    // Taken first, because extract unlinks the entry from this map.
    const auto next = std::next(entry);
    const auto total = state.references.find(entry->first);
    if (total == state.references.end()) {
      if (entry->second != 0) state.references.insert(references.extract(entry));
    } else {
      total->second += entry->second;
      // Zero counts are not kept: 2 in the state and -2 here erases the entry.
      if (total->second == 0) state.references.erase(total);
    }
    entry = next;
  }
}

}  // namespace Host
