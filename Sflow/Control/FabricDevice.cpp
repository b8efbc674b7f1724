/*
 * Writes a request as text into a zeroed buffer, opens /dev/fabric, passes the buffer to the
 * driver by ioctl and turns the outcome into one line of text for the caller.
 */
#include "Sflow/Control/FabricDevice.h"

#include <fcntl.h>

#include <array>
#include <cstdio>

#include "Vek/System.h"

namespace Sflow::FabricDevice {
namespace {

/// The number of a request is the size of the buffer that holds its text.
template <size_t size>
std::string send(std::array<char, size>& text) {
  const Vek::Descriptor device(Vek::system().open("/dev/fabric", O_RDWR));
  if (!device) return "SflowSmManager: open of /dev/fabric failed";
  // Copied before the call, because the driver gets a writable pointer to the buffer.
  const std::string request = text.data();
  const bool failed = Vek::system().ioctl(device.get(), size, text.data()) < 0;
  return "SflowSmManager: " + request + (failed ? ": failed" : ": succeeded");
}

}  // namespace

std::string announceIfIndex(const std::string& deviceName, U32 ifIndex) {
  std::array<char, 128> text{};
  // The request number is 128 here and 64 below, so resizing a buffer changes what the driver is
  // asked.
  std::snprintf(text.data(), text.size(), "sflow_cookie %s %u", deviceName.c_str(), ifIndex);
  return send(text);
}

std::string requestDscpRewrite(bool rewrite) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "sflow_dscp_rewrite %s", rewrite ? "1" : "0");
  return send(text);
}

}  // namespace Sflow::FabricDevice
