#pragma once

#include "host/Models.h"
#include "host/State/Change.h"

namespace Host {

/// Writes the ports and LAGs that an edit touches, but not their addressing; or, `back`, puts them
/// back as they were before it, from any point of writing it.
void writePorts(const Models& models, Hardware& hardware, const Edit<Interfaces>& interfaces,
                bool back = false);

/// An interface has a status for each family of which it has an address.
void writeIpStatuses(const Models& models, Pexon::IntfId intf, const Addressing& before,
                     const Addressing& after);

}  // namespace Host
