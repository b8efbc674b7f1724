#pragma once

#include "host/Writer/VrfWriter.h"

namespace Host {

/// Writes changes of the state into the models, in an order that the agent can follow: an entry is
/// complete before it is listed, and what it depends on comes before it and goes after it.
class ModelWriter {
 public:
  /// Namespaces are looked for in `netnsFolder`, and `say` is told which VRF waits for one.
  ModelWriter(const Models& models, Hardware& hardware, const std::filesystem::path& netnsFolder,
              Say say);

  /// The change must be a checked one, of the state that the models show.
  void write(const Change& change);

 private:
  void addVrf(const L3::VrfName& name);
  void writeRouting(const Change& change);
  void writeAddressing(const Change& change, Pexon::IntfId intf, const Addressing& before,
                       const Addressing& after);

  const Models& models_;
  Hardware& hardware_;
  VrfNamespaces namespaces_;
  std::map<L3::VrfName, VrfWriter> vrfs_;
  Vrf::VrfId nextVrfId_ = 0;
};

}  // namespace Host
