#pragma once

#include "Model/Interface.h"
#include "Model/Lacp.h"
#include "Sflow/Api/DataSource.h"
#include "Sflow/Api/MemberIntfToLagIntf.h"

namespace Sflow::Api {

/// The data source of a port or a LAG, identified by the ifIndex that it had when this was made.
/// Each poll writes a counters sample and adds what has been received since to `totalPackets`.
class EthIntfDataSource : public DataSource {
 public:
  EthIntfDataSource(const Vek::Name& name, Vek::Ptr<const Interface::EthIntfConfig> config,
                    Vek::Ptr<const Interface::EthIntfStatus> status);

  const Vek::Ptr<const Interface::EthIntfConfig>& config() const { return config_; }
  const Vek::Ptr<const Interface::EthIntfStatus>& status() const { return status_; }

  void doWriteCountersSample(Poller* poller) final;

  /// Taken at the first poll that finds them, and kept.
  VEK_FIELD(Vek::Ptr<const Interface::IntfCounter>, counters)
  VEK_FIELD(U64, prevTotalPackets)
  VEK_FIELD(U32, ifClass)
  VEK_FIELD(U32, ifInstance)
  VEK_FIELD(bool, initialized)

 protected:
  using Sample = _SFLCounters_sample;
  using Element = _SFLCounters_sample_element;

 private:
  void handleInitialized();
  void doAddGenericSampleElement(Sample& sample, Element& element) const;
  virtual void doAddSpecificSampleElement(Sample&, Element&) const { VEK_ASSERT(0); }
  virtual void doAddLagPortSampleElement(Sample&, Element&) const { VEK_ASSERT(0); }
  U64 takeNewPackets();

  Vek::Ptr<const Interface::EthIntfConfig> config_;
  Vek::Ptr<const Interface::EthIntfStatus> status_;
};

/// A LAG, which has the generic counters only.
class EthLagIntfDataSource final : public EthIntfDataSource {
 public:
  using EthIntfDataSource::EthIntfDataSource;

 private:
  void doAddSpecificSampleElement(Sample&, Element&) const override {}
  void doAddLagPortSampleElement(Sample&, Element&) const override {}
};

/// A physical port, which adds its Ethernet counters and, while it is in a LAG, those of LACP.
class EthPhyIntfDataSource final : public EthIntfDataSource {
 public:
  struct Inputs {
    Vek::Name name;
    Vek::Ptr<const Interface::EthIntfConfig> config;
    Vek::Ptr<const Interface::EthIntfStatus> status;
    Vek::Ptr<const Lacp::LacpStatus> lacpStatus;
    Vek::Ptr<const Lacp::LacpCounters> lacpCounters;
    Pexon::IntfId intfId;
    Vek::Ptr<const Interface::EthLagIntfStatusDir> ethLagIntfStatusDir;
    Vek::Ptr<const MemberIntfToLagIntf> memberIntfToLagIntf;
  };

  explicit EthPhyIntfDataSource(const Inputs& inputs)
      : EthIntfDataSource(inputs.name, inputs.config, inputs.status), inputs_(inputs) {}

 private:
  void doAddSpecificSampleElement(Sample& sample, Element& element) const override;
  void doAddLagPortSampleElement(Sample& sample, Element& element) const override;

  Inputs inputs_;
};

/// The ifIndex of a LAG, or all ones when it has no status.
U32 getLagIfIndex(const Interface::EthLagIntfStatus* lagStatus);

inline Vek::Ptr<EthIntfDataSource> ethIntfDataSourceFactory(
    const Vek::Name& name, const Vek::Ptr<const Interface::EthIntfConfig>& config,
    const Vek::Ptr<const Interface::EthIntfStatus>& status) {
  return Vek::make<EthIntfDataSource>(name, config, status);
}

inline Vek::Ptr<EthLagIntfDataSource> ethLagIntfDataSourceFactory(
    const Vek::Name& name, const Vek::Ptr<const Interface::EthIntfConfig>& config,
    const Vek::Ptr<const Interface::EthIntfStatus>& status) {
  return Vek::make<EthLagIntfDataSource>(name, config, status);
}

inline Vek::Ptr<EthPhyIntfDataSource> ethPhyIntfDataSourceFactory(
    const EthPhyIntfDataSource::Inputs& inputs) {
  return Vek::make<EthPhyIntfDataSource>(inputs);
}

}  // namespace Sflow::Api
