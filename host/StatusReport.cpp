#include "host/StatusReport.h"

#include <nlohmann/json.hpp>

#include "host/Dismantle.h"

namespace Host {
namespace {

using Json = nlohmann::ordered_json;

// The report is built in place, so that all that has been built is in the report, where
// dismantle() finds it. An object gets all its members as leaves before any becomes a container:
// an object that grows copies its members, and drops the copies if memory runs out meanwhile.

void writeInterfaceNames(Json& names, const Vek::Collection<Pexon::IntfId, bool>& interfaces) {
  names = Json::array();
  for (const auto& [intf, listed] : interfaces.items()) {
    if (listed) names.push_back(intf.stringValue());
  }
}

/// Adds a member whose key the object does not have yet, without the search that operator[]
/// makes through every member before it.
Json& appendNew(Json& object, std::string key, Json value) {
  return object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value)).second;
}

void writeVrf(Json& report, const Sflow::SflowVrfStatus& vrf) {
  report["srcIpAddr"] = vrf.srcIpAddr().stringValue();
  report["srcIp6Addr"] = vrf.srcIp6Addr().stringValue();
  report["collectors"] = nullptr;
  report["sendSflowDatagrams"] = vrf.sendSflowDatagrams();
  report["sendingSflowDatagrams"] = vrf.sendingSflowDatagrams();
  Json& collectors = report["collectors"] = Json::object();
  const auto& ipv4 = vrf.collectorIpAndPort();
  for (const auto& [host, address] : ipv4.items())
    appendNew(collectors, host, address.stringValue());
  // A name has one family, but for a moment as the agent moves it to the other; then its IPv6
  // address takes the place of its IPv4 one.
  for (const auto& [host, address] : vrf.collectorIp6AndPort().items()) {
    if (ipv4.contains(host)) {
      collectors[host] = address.stringValue();
    } else {
      appendNew(collectors, host, address.stringValue());
    }
  }
}

void writeStatus(Json& report, const Sflow::Status& status) {
  report["active"] = status.active();
  report["sendSflowDatagrams"] = status.sendSflowDatagrams();
  report["sendingSflowDatagrams"] = status.sendingSflowDatagrams();
  report["outputInterface"] = status.outputInterface();
  report["switchExtension"] = status.switchExtension();
  report["routerExtension"] = status.routerExtension();
  report["pollingEnabled"] = status.pollingEnabled();
  report["runIntfForPolling"] = nullptr;
  report["totalPackets"] = status.totalPackets();
  report["swSamples"] = status.swSamples();
  report["samplePool"] = status.samplePool();
  report["datagrams"] = status.datagrams();
  report["samplesDiscarded"] = status.samplesDiscarded();
  report["vrfs"] = nullptr;
  writeInterfaceNames(report["runIntfForPolling"], status.runIntfForPolling());
  Json& vrfs = report["vrfs"] = Json::object();
  for (const L3::VrfName& name : status.sflowVrfStatus().keys()) {
    appendNew(vrfs, name.stringValue(), nullptr);
  }
  auto member = vrfs.get_ref<Json::object_t&>().begin();
  for (const auto& [name, vrf] : status.sflowVrfStatus().items()) {
    writeVrf(member++->second = Json::object(), *vrf);
  }
}

void writeHwConfig(Json& report, const Sflow::HwConfig& hwConfig) {
  report["enabled"] = hwConfig.enabled();
  report["sampleRate"] = hwConfig.sampleRate();
  writeInterfaceNames(report["runIntf"], hwConfig.runIntf());
}

}  // namespace

Json statusReport(const Sflow::Status& status, const Sflow::HwConfig& hwConfig) {
  Json report = Json::object();
  try {
    report["status"] = nullptr;
    report["hwConfig"] = nullptr;
    writeStatus(report["status"] = Json::object(), status);
    writeHwConfig(report["hwConfig"] = Json::object(), hwConfig);
  } catch (...) {
    dismantle(report);
    throw;
  }
  return report;
}

std::string statusLine(const Sflow::Status& status, const Sflow::HwConfig& hwConfig) {
  Json report = statusReport(status, hwConfig);
  const Dismantled<Json> dismantled{report};
  return report.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace Host
