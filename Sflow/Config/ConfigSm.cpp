/*
 * Applies the settings to the hardware configuration and the status, and keeps one machine per
 * interface and per VRF in step with its source. Construction publishes the flags, clears stale
 * interface entries, makes the port, LAG and VRF machines and starts the resolution timer;
 * afterwards the reactors call the same handlers for single changes. An interface's machine is
 * retired and made anew when its status is reported, whereas a VRF's is replaced when its inputs
 * differ. The interface machines share the membership map, through which a LAG's members affect
 * the decisions for ports.
 */
#include "Sflow/Config/ConfigSm.h"

#include "Sflow/Sampling/Interfaces.h"
#include "Sflow/Trace.h"
#include "Vek/System.h"

namespace Sflow {
namespace {

/// What is said about the machines of one kind of interface.
struct IntfSmTexts {
  const char* creating;
  const char* replacing;
  const char* deleting;
};

constexpr IntfSmTexts ethTexts{.creating = "Creating EthIntfStatusSm for phy intf ",
                               .replacing = "Replacing EthIntfStatusSm for phy intf",
                               .deleting = "Deleting EthIntfStatusSm for phy intf "};
constexpr IntfSmTexts lagTexts{.creating = "Creating lagStatusSm for Lag intf ",
                               .replacing = "Replacing lagStatusSm for Lag intf",
                               .deleting = "Deleting lagStatusSm for Lag intf "};

/// Retires the interface's machine, if it has one, and makes a new one if it has a status.
template <class Machines>
void renewIntfSm(Machines& machines, const typename Machines::Inputs& inputs,
                 const IntfSmTexts& texts) {
  // Called for an interface that appears, is replaced or disappears. Held and present means
  // replace, held and null means delete, and not held but present means create.
  const Pexon::IntfId intf = inputs.intfId;
  const auto held = machines.machines()[intf];
  // An interface whose machine could not be made, for want of memory, has none to retire.
  if (held) {
    VEK_TRACE(Trace::sm, 2, (inputs.intfStatus ? texts.replacing : texts.deleting) << intf);
    // Must precede the removal: a machine that merely goes leaves its sampling and polling entries
    // behind, and for a vanished interface no successor would withdraw them. On a replacement the
    // entries go and the new machine decides them afresh.
    held->doPrepareToDie();
    machines.del(intf);
  }
  if (inputs.intfStatus) {
    VEK_TRACE(Trace::sm, 2, texts.creating << intf);
    machines.is(inputs);
  }
}

bool hasCollector(const SflowVrfStatus& vrf) {
  return !vrf.collectorIpAndPort().empty() || !vrf.collectorIp6AndPort().empty();
}

}  // namespace

Vek::Ptr<ConfigSm> ConfigSm::ConfigSmIs(Inputs inputs) {
  return Vek::make<ConfigSm>(std::move(inputs));
}

ConfigSm::ConfigSm(Inputs inputs) : Machine(std::move(inputs)) {
  // handleInitialized does not publish these flags, so they are set here.
  updateStatusFlags();
  handleInitialized();
}

// Removal also silences a machine that somebody else still holds; a LAG's points back here.
ConfigSm::~ConfigSm() {
  // doPrepareToDie is not called here, so the interfaces' sampling and polling entries outlive the
  // machines.
  ethIntfStatusSmDelAll();
  lagIntfStatusSmDelAll();
  sflowVrfConfigSmDelAll();
}

void ConfigSm::handleInitialized() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::ConfigSm::handleInitialized()");
  initializedIs(true);
  handleSampleRate();
  handleSamplingEnabled();
  removeStaleRunIntfs();
  // Ports come before LAGs. Each LAG machine records its members and has their port machines
  // decide again, so a member that was first decided without its LAG is corrected in the next
  // loop.
  for (const auto intf : ethPhyIntfStatusDir()->intfStatus().keys()) handleEthIntfStatus(intf);
  for (const auto intf : ethLagIntfStatusDir()->intfStatus().keys()) handleLagIntfStatus(intf);
  handleDisabledIntfs();
  handleSflowVrfConfig();
  // Needs the VRF machines made just before. It chooses the first interval from their collectors
  // and sets the timer.
  handleDnsTicker();
}

bool ConfigSm::isStale(Pexon::IntfId intf) const {
  if (matchingEthIntfStatus(intf, ethPhyIntfStatusDir(), ethLagIntfStatusDir())) return false;
  VEK_TRACE(Trace::sm, 3, "No matching EthIntfStatus for " << intf);
  return true;
}

void ConfigSm::removeStaleRunIntfs() {
  // Entries with a matching interface are left alone here; that interface's machine keeps or
  // withdraws them when it is made.
  for (const auto intf : inputs_.sflowHwConfig->runIntf().keys()) {
    if (isStale(intf)) inputs_.sflowHwConfig->runIntfDel(intf);
  }
  for (const auto intf : inputs_.sflowStatus->runIntfForPolling().keys()) {
    if (isStale(intf)) inputs_.sflowStatus->runIntfForPollingDel(intf);
  }
}

void ConfigSm::handleSampleRate() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::ConfigSm::handleSampleRate()");
  VEK_TRACE(Trace::sm, 1, "setting hwConfig::sampleRate = " << sflowConfig()->sampleRate());
  inputs_.sflowHwConfig->sampleRateIs(sflowConfig()->sampleRate());
}

void ConfigSm::handleSamplingEnabled() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::ConfigSm::handleSamplingEnabled()");
  VEK_TRACE(Trace::sm, 1, "setting hwConfig->enabled to " << sflowConfig()->samplingEnabled());
  inputs_.sflowHwConfig->enabledIs(sflowConfig()->samplingEnabled());
}

/// Both extensions come from working out the output interface, so they are off without it.
void ConfigSm::updateStatusFlags() {
  updateOutputInterface();
  updateSwitchExtension();
  updateRouterExtension();
}

void ConfigSm::updateOutputInterface() {
  inputs_.sflowStatus->outputInterfaceIs(sflowConfig()->outputInterface());
}

// An extension asked for while outputInterface is off is published as off: true && false gives
// false. The setting itself is untouched, so the extension comes on once outputInterface does.
void ConfigSm::updateSwitchExtension() {
  const Config& config = *sflowConfig();
  inputs_.sflowStatus->switchExtensionIs(config.switchExtension() && config.outputInterface());
}

void ConfigSm::updateRouterExtension() {
  const Config& config = *sflowConfig();
  inputs_.sflowStatus->routerExtensionIs(config.routerExtension() && config.outputInterface());
}

// The status may be null. renewIntfSm then uses just the interface id, to retire the old machine,
// and makes no new one.
EthIntfStatusSm::Inputs ConfigSm::intfInputs(
    Pexon::IntfId intf, Vek::Ptr<const Interface::EthIntfStatus> status) const {
  return {.intfId = intf,
          .intfStatus = std::move(status),
          .sflowStatus = inputs_.sflowStatus,
          .sflowConfig = sflowConfig(),
          .sflowHwConfig = inputs_.sflowHwConfig,
          .memberIntfToLagIntf = inputs_.memberIntfToLagIntf};
}

void ConfigSm::handleEthIntfStatus(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8, "ConfigSm::" << "handleEthIntfStatus" << "(" << intf << ")");
  renewIntfSm(ethIntfStatusSm_, intfInputs(intf, ethPhyIntfStatusDir()->intfStatus(intf)),
              ethTexts);
}

void ConfigSm::handleLagIntfStatus(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8, "ConfigSm::" << "handleLagIntfStatus" << "(" << intf << ")");
  // One status fills two inputs: the common part watches its link and forwarding model, the LAG
  // part its members.
  const auto& status = ethLagIntfStatusDir()->intfStatus(intf);
  renewIntfSm(lagIntfStatusSm_, {intfInputs(intf, status), status, this}, lagTexts);
}

void ConfigSm::handleDisabledIntfs() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::ConfigSm::handleDisabledIntfs()");
  for (const auto intf : sflowConfig()->disabledIntf().keys()) handleDisabledIntfs(intf);
}

// Serves both disabling and enabling: the machine looks the interface up in disabledIntf again and
// decides from what it finds.
void ConfigSm::handleDisabledIntfs(Pexon::IntfId intf) {
  VEK_TRACE(Trace::sm, 8, "void Sflow::ConfigSm::handleDisabledIntfs(Pexon::IntfId)" << intf);
  if (const auto port = ethIntfStatusSm(intf)) {
    port->handleIntfStatusChange();
  } else if (const auto lag = lagIntfStatusSm(intf)) {
    lag->handleIntfStatusChange();
  } else {
    VEK_TRACE(
        Trace::sm, 0,
        intf << " was not a member of phyInfStatusSm or " << "of lagIntfStatusSm in ConfigSm");
  }
}

void ConfigSm::handleSflowVrfConfig() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::ConfigSm::handleSflowVrfConfig()");
  // The first pass makes or updates the configured VRFs. The second visits the status entries, so
  // that one left without settings is removed. A VRF found in both is handled twice, and the
  // second time its inputs compare equal, so its machine is not deleted.
  for (const auto& vrf : sflowConfig()->sflowVrfConfig().keys()) handleSflowVrfConfig(vrf);
  for (const auto& vrf : inputs_.sflowStatus->sflowVrfStatus().keys()) handleSflowVrfConfig(vrf);
}

void ConfigSm::handleSflowVrfConfig(const L3::VrfName& vrf) {
  VEK_TRACE(Trace::sm, 8,
            "void Sflow::ConfigSm::handleSflowVrfConfig(L3::VrfName)" << ", vrfName:" << vrf);
  if (const auto& vrfConfig = sflowConfig()->sflowVrfConfig(vrf)) {
    const SflowVrfConfigSm::Inputs inputs{
        .vrfName = vrf,
        .sflowVrfConfig = vrfConfig,
        .sflowVrfStatus = inputs_.sflowStatus->sflowVrfStatusIs(vrf),
        .sflowStatus = inputs_.sflowStatus,
        .ipStatus = inputs_.ipStatus,
        .ip6Status = inputs_.ip6Status,
        .allVrfStatusLocal = inputs_.allVrfStatusLocal};
    // Settings put in place of others under the same name get a machine of their own. The entry
    // stays: the new machine's start-up drops the collectors that the new settings lack.
    if (const auto& held = sflowVrfConfigSm(vrf);
        held && held->inputs().inputValues() != inputs.inputValues()) {
      sflowVrfConfigSmDel(vrf);
    }
    sflowVrfConfigSmIs(inputs);
  } else {
    // Removing the machine would leave the entry in place, so the entry is deleted explicitly.
    inputs_.sflowStatus->sflowVrfStatusDel(vrf);
    sflowVrfConfigSmDel(vrf);
  }
}

void ConfigSm::handleDnsTicker() {
  VEK_TRACE(Trace::sm, 8, "void Sflow::ConfigSm::handleDnsTicker()");
  bool resolved = false;
  for (const auto& vrf : sflowVrfConfigSm().keys()) {
    const auto vrfSm = sflowVrfConfigSm(vrf);
    vrfSm->handleDnsTicker();
    // One VRF with a collector in either family is enough for the long interval. A kept address
    // counts too, even if this round failed to resolve it. Every machine is still asked to
    // resolve, because that call stands before the ||.
    resolved = resolved || hasCollector(*vrfSm->sflowVrfStatus());
  }
  resolutionIntervalIs(resolved ? resIntMax : resIntMin);
  // Each round sets the time of the next: with a collector known it is 300 seconds on, otherwise
  // 10.
  ticker_.reactor().timeMinIs(Vek::now() + resolutionInterval());
}

}  // namespace Sflow
