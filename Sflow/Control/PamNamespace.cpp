// The control machine moves each packet-access object into the namespace of its interface.

#include <cstring>
#include <sstream>

#include "Ombrelyx/TraceRing.h"
#include "Sflow/Control/SflowControlSm.h"
#include "Sflow/Trace.h"

namespace Sflow {
namespace {

void reportFailedMove(Pexon::IntfId intf, int error) {
  std::ostringstream text;
  // On Linux an error of 2, for example, ends the text with "errno: 2 (No such file or
  // directory)".
  text << "Caught ErrnoException while setting namespace in Pam, intf: " << intf
       << ", errno: " << error << " (" << std::strerror(error) << ")";
  VEK_TRACE(Trace::sm, 1, text.view());
  Ombrelyx::message(text.view());
}

}  // namespace

// Runs for one changed interface and from the walk over all objects, so it must bear an interface
// that lacks either half: without a packet-access object or a local status it does nothing.
void SflowControlSm::handlePamNamespace(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::SflowControlSm::handlePamNamespace(Pexon::IntfId)" << " for " << intf);
  if (!ethDevPamCollection() || !allIntfStatusLocalDir()) return;
  const auto pam = Vek::dynamicCast<Pexon::EthDevPam>(ethDevPamCollection()->intfPam(intf));
  const auto& local = allIntfStatusLocalDir()->intfStatusLocal(intf);
  if (!pam || !local) return;
  // A failed move leaves the object disabled, perhaps under the right name already.
  if (pam->netNs() == local->netNsName() && pam->enabled()) return;

  try {
    const Vek::Expect expect(Vek::ErrnoException::id);
    VEK_TRACE(Trace::sm, 5,
              "Setting namespace in Pam for intf: " << intf << " to " << local->netNsName()
                                                    << ", old namespace: " << pam->netNs());
    // The object is disabled first so that its name never changes while it is enabled. Enabling it
    // last marks the move as finished for the check above, which then skips the interface.
    pam->enabledIs(false);
    pam->netNsIs(local->netNsName());
    pam->enabledIs(true);
  } catch (const Vek::ErrnoException& exception) {
    // The error stops here, so a walk over all interfaces goes on to the next one. Another try
    // takes a new call for this interface.
    reportFailedMove(intf, exception.error());
  }
}

void SflowControlSm::handlePamNamespace() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::SflowControlSm::handlePamNamespace()");
  for (const Pexon::IntfId intf : ethDevPamCollection()->intfPam().keys()) {
    VEK_TRACE(Trace::sm, 8, "calling handlePamNamespace with intf");
    handlePamNamespace(intf);
  }
}

void SflowControlSm::VekLocalIntfStatus::handleDeviceNetNs() {
  VEK_TRACE(
      Trace::sm, 8,
      "void Sflow::SflowControlSm::VekLocalIntfStatus::handleDeviceNetNs()" << " for " << key());
  // A namespace change of one interface redoes only that interface's move.
  owner().handlePamNamespace(key());
}

}  // namespace Sflow
