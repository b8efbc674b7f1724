#pragma once

// The sFlow version 5 encoder, as plain functions; the classes behind them state the contracts.
// It sends nothing itself, and calls back only from inside one of these calls.

#include <cerrno>
#include <ctime>

#include "Sfl/Agent.h"

/// The times are wall-clock seconds. The encoder takes no allocation functions.
inline void sfl_agent_init(_SFLAgent* agent, const _SFLAddress& ipv4Address,
                           const _SFLAddress& ipv6Address, U32 subAgentId, std::time_t bootTime,
                           std::time_t now, void* context, std::nullptr_t /*alloc*/,
                           std::nullptr_t /*free*/, Sfl::ErrorFunction errorFunction,
                           Sfl::SendFunction sendFunction) {
  agent->init({ipv4Address, ipv6Address, subAgentId, context, errorFunction, sendFunction},
              std::difftime(now, bootTime));
}
/// To be called once a second. The wall clock may step, so nothing depends on it.
inline void sfl_agent_tick(_SFLAgent* agent, std::time_t /*now*/) { agent->tick(); }
/// The same tick in steps, with other work between them: a step polls one due poller, or once
/// none is due hands out the datagrams and returns false.
inline void sfl_agent_tick_start(_SFLAgent* agent, std::time_t /*now*/) { agent->startTick(); }
inline bool sfl_agent_tick_step(_SFLAgent* agent) { return agent->tickStep(); }
inline void sfl_agent_release(_SFLAgent* agent) { agent->release(); }

inline void sfl_agent_error(_SFLAgent* agent, const char* module, const char* message) {
  agent->error(module, message);
}
inline void sfl_agent_sysError(_SFLAgent* agent, const char* module, const char* message) {
  agent->error(module, message, errno);
}

inline _SFLReceiver* sfl_agent_addReceiver(_SFLAgent* agent) { return agent->addReceiver(); }
inline void sfl_receiver_set_sFlowRcvrOwner(_SFLReceiver* receiver, const char* owner) {
  receiver->owner = owner;
}
inline const char* sfl_receiver_get_sFlowRcvrOwner(const _SFLReceiver* receiver) {
  return receiver->owner;
}
inline void sfl_receiver_set_sFlowRcvrTimeout(_SFLReceiver* receiver, U32 seconds) {
  receiver->timeout = seconds;
}
inline U32 sfl_receiver_get_sFlowRcvrTimeout(const _SFLReceiver* receiver) {
  return receiver->timeout;
}
inline void sfl_receiver_set_sFlowRcvrMaximumDatagramSize(_SFLReceiver* receiver, U32 size) {
  receiver->maxDatagramSizeIs(size);
}
inline U32 sfl_receiver_get_sFlowRcvrMaximumDatagramSize(const _SFLReceiver* receiver) {
  return receiver->maxDatagramSize();
}
inline void sfl_receiver_set_sFlowAgentAddress(_SFLReceiver* receiver, const _SFLAddress& address) {
  receiver->agentAddressIs(address);
}

inline _SFLSampler* sfl_agent_addSampler(_SFLAgent* agent, const Sfl::DataSourceId& id) {
  return agent->addSampler(id);
}
inline void sfl_agent_removeSampler(_SFLAgent* agent, const Sfl::DataSourceId* heldId) {
  agent->removeSource(heldId);
}
inline void sfl_sampler_set_sFlowFsPacketSamplingRate(_SFLSampler* sampler, U32 rate) {
  sampler->rate = rate;
}
inline U32 sfl_sampler_get_sFlowFsPacketSamplingRate(const _SFLSampler* sampler) {
  return sampler->rate;
}
inline void sfl_sampler_set_sFlowFsMaximumHeaderSize(_SFLSampler* sampler, U32 size) {
  sampler->maxHeaderSize = size;
}
inline U32 sfl_sampler_get_sFlowFsMaximumHeaderSize(const _SFLSampler* sampler) {
  return sampler->maxHeaderSize;
}
inline void sfl_sampler_set_backoffThreshold(_SFLSampler* sampler, U32 threshold) {
  sampler->backoffThreshold = threshold;
}
inline U32 sfl_sampler_get_backoffThreshold(const _SFLSampler* sampler) {
  return sampler->backoffThreshold;
}
inline void sfl_sampler_set_sFlowFsReceiver(_SFLSampler* sampler, U32 index) {
  sampler->receiverIs(index);
}
inline void sfl_sampler_resetFlowSeqNo(_SFLSampler* sampler) { sampler->resetSequenceNumber(); }
inline void sfl_sampler_writeFlowSample(_SFLSampler* sampler, _SFLFlow_sample* sample) {
  sampler->writeSample(*sample);
}

inline _SFLPoller* sfl_agent_addPoller(_SFLAgent* agent, const Sfl::DataSourceId& id, void* context,
                                       Sfl::CounterFunction function) {
  return agent->addPoller(id, context, function);
}
inline void sfl_agent_removePoller(_SFLAgent* agent, const Sfl::DataSourceId* heldId) {
  agent->removeSource(heldId);
}
inline void sfl_poller_set_sFlowCpReceiver(_SFLPoller* poller, U32 index) {
  poller->receiverIs(index);
}
inline void sfl_poller_set_sFlowCpInterval(_SFLPoller* poller, U32 seconds) {
  poller->intervalIs(seconds);
}
inline U32 sfl_poller_get_sFlowCpInterval(const _SFLPoller* poller) { return poller->interval(); }
inline void sfl_poller_resetCountersSeqNo(_SFLPoller* poller) { poller->resetSequenceNumber(); }
inline void sfl_poller_writeCountersSample(_SFLPoller* poller, const _SFLCounters_sample* sample) {
  poller->writeSample(*sample);
}
