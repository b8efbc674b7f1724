#pragma once

#include <iosfwd>

#include "host/State/Edit.h"
#include "host/State/State.h"

namespace Host {

/// The new settings of one VRF, and edits of its tables.
struct VrfChange : VrfSettings {
  /// `before` is null for a VRF that the state does not hold.
  explicit VrfChange(const VrfState* before);

  const VrfState* before;
  /// Whether the new state holds the VRF.
  bool held;
  Edit<Neighbors> neighbors;
  Edit<Routes> routes;
};

/// What one patch makes of a state: the new settings whole, and edits of the large tables. The
/// state stays as it is until the change is committed.
struct Change : Settings {
  explicit Change(const State& before);

  /// The change of that VRF, which starts as none.
  VrfChange& vrf(const L3::VrfName& name);

  /// Of the new state: whether it holds a VRF, and the route, if any, of one that it holds.
  bool holdsVrf(const L3::VrfName& name) const;
  const Interned<Paths>* route(const L3::VrfName& name, const Pexon::IpGenPrefix& prefix) const;

  /// Makes in `state`, which is the one that `before` refers to, the room that committing takes.
  /// It changes nothing that the state shows.
  void makeRoomIn(State& state);
  /// Turns `state` into the new state. Once room was made, it cannot fail.
  void commit(State& state) &&;

  const State& before;
  Edit<Interfaces> interfaces;
  Edit<VrrpVirtualMacs> vrrpVirtualMacs;
  Edit<MacTable> macTable;
  std::map<L3::VrfName, VrfChange> vrfs;
  /// What to add to the state's counts.
  References references;
  /// The VRFs that the state is to gain, made in advance.
  std::map<L3::VrfName, VrfState> newVrfs;
};

/// Reads a JSON merge patch and checks it whole. Throws Refusal.
Change readPatch(std::istream& json, const State& state);

}  // namespace Host
