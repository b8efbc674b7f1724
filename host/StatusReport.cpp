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

void writeVrf(Json& report, const Sflow::SflowVrfStatus& vrf) {
  report["srcIpAddr"] = vrf.srcIpAddr().stringValue();
  report["srcIp6Addr"] = vrf.srcIp6Addr().stringValue();
  report["collectors"] = nullptr;
  report["sendSflowDatagrams"] = vrf.sendSflowDatagrams();
  report["sendingSflowDatagrams"] = vrf.sendingSflowDatagrams();
  Json& collectors = report["collectors"] = Json::object();
  const auto list = [&collectors](const auto& resolved) {
    for (const auto& [host, address] : resolved.items()) collectors[host] = address.stringValue();
  };
  list(vrf.collectorIpAndPort());
  list(vrf.collectorIp6AndPort());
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
  for (const L3::VrfName& name : status.sflowVrfStatus().keys()) vrfs[name.stringValue()] = nullptr;
  for (const auto& [name, vrf] : status.sflowVrfStatus().items()) {
    writeVrf(vrfs[name.stringValue()] = Json::object(), *vrf);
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
