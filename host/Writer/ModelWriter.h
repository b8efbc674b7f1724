#pragma once

#include "host/Refusal.h"
#include "host/Writer/VrfWriter.h"

namespace Host {

/// A change that failed while it was written, and could not be taken back either. It is made
/// without memory, which is often what the take-back lacked.
class NotTakenBack : public std::exception {
 public:
  explicit NotTakenBack(std::string_view why) noexcept : why_({why}) {}
  const char* what() const noexcept override { return why_.c_str(); }

 private:
  FixedLine why_;
};

/// Writes changes of the state into the models, in an order that the agent can follow: an entry is
/// complete before it is listed, and what it depends on comes before it and goes after it.
///
/// A change is written whole or not at all. One that fails on the way is taken back, in the same
/// order, from where it failed: what was written of it is written again from the state before.
class ModelWriter {
 public:
  /// Namespaces are looked for in `netnsFolder`, and `say` is told which VRF waits for one.
  ModelWriter(const Models& models, Hardware& hardware, const std::filesystem::path& netnsFolder,
              Say say);

  /// The change must be a checked one, of the state that the models show. When it fails, the
  /// models show that state again, and the failure goes on; or else NotTakenBack is thrown.
  void write(const Change& change);

 private:
  /// The parts of a change, in the order in which they are written.
  enum class Stage : U8 { settings, hardware, ports, bridging, routing, sflow };

  /// How far the last change came.
  struct Progress {
    Stage stage = Stage::settings;
    /// Of the change's VRFs, in order, how many were begun; and of its interfaces, how many had
    /// their addressing written.
    size_t vrfsWritten = 0;
    size_t addressesWritten = 0;
    size_t vrfsWithdrawn = 0;
  };

  void writeForward(const Change& change);
  void takeBack(const Change& change);
  void addVrf(const L3::VrfName& name);
  void writeRouting(const Change& change);
  void takeBackRouting(const Change& change);
  void countAddressing(const Change& change, Use use, Pexon::IntfId intf,
                       const Addressing& addressing);
  void writeAddressing(const Change& change, Pexon::IntfId intf, const Addressing& before,
                       const Addressing& after);
  void takeBackAddressing(const Change& change, Pexon::IntfId intf, const Addressing& before,
                          const Addressing& after);

  const Models& models_;
  Hardware& hardware_;
  VrfNamespaces namespaces_;
  std::map<L3::VrfName, VrfWriter> vrfs_;
  Vrf::VrfId nextVrfId_ = 0;
  Progress progress_;
};

}  // namespace Host
