#include "host/StatusReport.h"

#include <nlohmann/json.hpp>

namespace Host {
namespace {

using Json = nlohmann::ordered_json;

Json interfaceNames(const Vek::Collection<Pexon::IntfId, bool>& interfaces) {
  Json names = Json::array();
  for (const auto& [intf, listed] : interfaces.items()) {
    if (listed) names.push_back(intf.stringValue());
  }
  return names;
}

Json vrfReport(const Sflow::SflowVrfStatus& vrf) {
  Json collectors = Json::object();
  const auto list = [&collectors](const auto& resolved) {
    for (const auto& [host, address] : resolved.items()) collectors[host] = address.stringValue();
  };
  list(vrf.collectorIpAndPort());
  list(vrf.collectorIp6AndPort());
  return {{"srcIpAddr", vrf.srcIpAddr().stringValue()},
          {"srcIp6Addr", vrf.srcIp6Addr().stringValue()},
          {"collectors", collectors},
          {"sendSflowDatagrams", vrf.sendSflowDatagrams()},
          {"sendingSflowDatagrams", vrf.sendingSflowDatagrams()}};
}

}  // namespace

Json statusReport(const Sflow::Status& status, const Sflow::HwConfig& hwConfig) {
  Json vrfs = Json::object();
  for (const auto& [name, vrf] : status.sflowVrfStatus().items()) {
    vrfs[name.stringValue()] = vrfReport(*vrf);
  }
  return {{"status",
           {{"active", status.active()},
            {"sendSflowDatagrams", status.sendSflowDatagrams()},
            {"sendingSflowDatagrams", status.sendingSflowDatagrams()},
            {"outputInterface", status.outputInterface()},
            {"switchExtension", status.switchExtension()},
            {"routerExtension", status.routerExtension()},
            {"pollingEnabled", status.pollingEnabled()},
            {"runIntfForPolling", interfaceNames(status.runIntfForPolling())},
            {"totalPackets", status.totalPackets()},
            {"swSamples", status.swSamples()},
            {"samplePool", status.samplePool()},
            {"datagrams", status.datagrams()},
            {"samplesDiscarded", status.samplesDiscarded()},
            {"vrfs", vrfs}}},
          {"hwConfig",
           {{"enabled", hwConfig.enabled()},
            {"sampleRate", hwConfig.sampleRate()},
            {"runIntf", interfaceNames(hwConfig.runIntf())}}}};
}

}  // namespace Host
