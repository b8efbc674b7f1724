#pragma once

#include "Sfl/Sfl.h"

namespace Sflow::Api {

/// The encoder's send function; `context` is the Agent. Every collector of every VRF that is ready
/// gets the datagram, with that VRF's source address as its agent address. It never blocks, so a
/// datagram that the kernel will not take is lost.
void sendDatagramCallback(void* context, _SFLAgent* agent, _SFLReceiver* receiver,
                          const U8* ipv4Encoding, U32 ipv4Length, const U8* ipv6Encoding,
                          U32 ipv6Length);

}  // namespace Sflow::Api
