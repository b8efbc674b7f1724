/*
 * Polls a port and a LAG and checks the counter samples that reach a collector. The fixture starts
 * the agent before it adds the poller; each tick then lets the poller read its source and send a
 * sample. The tests change the source between ticks, and one also follows the running total kept
 * in the status.
 */
#include "tests/Sflow/Api/Fixture.h"

namespace Sflow::Api {
namespace {

struct Counters : ExportTest {
  Counters() {
    start();
    poller = addPoller(portSource());
  }

  Testing::CounterSample poll() {
    agent->doTick();
    // at(0) throws when the tick sent no sample, so tests that expect silence tick the agent
    // themselves.
    return collector4.takeCounterSamples().at(0);
  }

  Vek::Ptr<Poller> poller;
};

TEST_F(Counters, TotalPacketsGrowsByWhatWasReceivedAndSurvivesARestart) {
  const auto totalAfter = [this](const Interface::IntfStatistics& statistics) {
    counter->statisticsIs(statistics);
    poll();
    return status->totalPackets();
  };
  // The five middle values count, 60 + 20 + 10 + 7 + 3 = 100; the 9999s do not. Later calls add
  // the difference, as 150 - 100 = 50. A fall from 150 to 20 is taken as a restart, so all 20 are
  // added to give 170, and 25 then adds 5.
  EXPECT_EQ(totalAfter({9999, 60, 20, 10, 7, 3, 9999, 9999}), 100U);
  EXPECT_EQ(totalAfter({.inUcastPkts = 150}), 150U);
  EXPECT_EQ(totalAfter({.inUcastPkts = 150}), 150U);
  EXPECT_EQ(totalAfter({.inUcastPkts = 20}), 170U);
  EXPECT_EQ(totalAfter({.inUcastPkts = 25}), 175U);
}

TEST_F(Counters, ValuesThatTheWireCannotCarryAreMadeSafe) {
  // Fractions are cut off, negative values and NaN become 0, and values from 2^64 upwards are
  // capped, since C++ leaves a direct conversion of them undefined.
  const std::pair<double, U64> speeds[] = {
      {2.9, 2}, {-1, 0}, {NAN, 0}, {0x1p64, UINT64_MAX}, {INFINITY, UINT64_MAX}};
  for (const auto& [speed, sent] : speeds) {
    portStatus->speedIs(speed);
    EXPECT_EQ(poll().generic->speed, sent) << speed;
  }
  counter->statisticsIs({.outOctets = UINT64_MAX, .outDiscards = UINT64_MAX});
  const Testing::GenericRecord record = *poll().generic;
  EXPECT_EQ(record.outOctets, 0U);
  EXPECT_EQ(record.outDiscards, 0U);
}

TEST_F(Counters, StatusHasABitForEachOfAdministrativeAndOperationalState) {
  EXPECT_EQ(poll().generic->status, 1U);
  portConfig->enabledIs(false);
  EXPECT_EQ(poll().generic->status, 0U);
  portStatus->operStatusIs(Interface::OperStatus::up);
  EXPECT_EQ(poll().generic->status, 2U);
}

TEST_F(Counters, TheLagRecordNeedsMembershipALagStatusAndALacpPort) {
  Testing::TraceCapture traces("SflowApi/1");
  // Membership and LACP status alone are not enough: without a LAG status there is no ifIndex to
  // send, so the record is left out.
  membership->intfIdTableIs(port, lag);
  lacpStatus->portStatusIs(port, {});
  EXPECT_THAT(poll().tags, ElementsAre(2, 1));
  EXPECT_THAT(traces.take(),
              ElementsAre("Error: Can't map lagInterface name to ifIndex: Port-Channel5"));

  addLag(1005);
  EXPECT_EQ(poll().lagPort, (Testing::LagPortRecord{.attachedAggregate = 1005}));

  lacpStatus->portStatusDel(port);
  EXPECT_THAT(poll().tags, ElementsAre(2, 1));
  lacpStatus->portStatusIs(port, {});
  EXPECT_EQ(membership->intfIdTableDel(port), lag);
  EXPECT_THAT(poll().tags, ElementsAre(2, 1));
  EXPECT_THAT(traces.take(), IsEmpty());
}

TEST_F(Counters, ALagSendsItsGenericCountersOnceItHasSome) {
  // With the port's poller gone, a sample can only come from the LAG.
  poller->doPrepareToDie();
  const auto lagStatus = addLag(1005);
  poller = addPoller(
      ethLagIntfDataSourceFactory("lag", Vek::make<Interface::EthIntfConfig>(lag), lagStatus));
  agent->doTick();
  EXPECT_THAT(collector4.take(), IsEmpty());

  lagStatus->counterIs(Vek::make<Interface::IntfCounter>());
  const Testing::CounterSample sample = poll();
  EXPECT_EQ(sample.sequenceNumber, 1U);
  EXPECT_EQ(sample.sourceId, 1005U);
  EXPECT_THAT(sample.tags, ElementsAre(1));
  EXPECT_EQ(sample.generic->ifType, 161U);
}

TEST_F(Counters, APollerWithoutAReceiverIsSilent) {
  Testing::TraceCapture traces("SflowApi/3");
  // The poller stays with the agent while it has no receiver, so a tick in this state must send
  // nothing.
  poller->receiverIs(nullptr);
  agent->doTick();
  EXPECT_THAT(collector4.take(), IsEmpty());
  poller->receiverIs(receiver);
  poller->doPrepareToDie();
  EXPECT_THAT(traces.take(),
              ElementsAre("sfl_poller_set_sFlowCpReceiver( Ethernet1, 0 () )",
                          "sfl_poller_set_sFlowCpReceiver( Ethernet1, 1 (receiver) )",
                          "sfl_agent_removePoller( agent, source ) for Ethernet1"));
}

}  // namespace
}  // namespace Sflow::Api
