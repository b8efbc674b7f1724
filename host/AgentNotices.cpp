/*
 * Turns two kinds of trouble into lines for a Say callback. LibraryNotices counts trace records by
 * cause in keep() and tells the counts from fire(). SilentCollectors watches the status of the
 * VRFs, puts off its look with an alarm, and then tells the lines that are not yet in told_. Each
 * object has one alarm for all its causes or VRFs, so code that sets it must mind the others that
 * wait on it.
 */
#include "host/AgentNotices.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "Sfl/Source.h"
#include "Vek/Digits.h"

namespace Host {
namespace {

/// The agent's handle for its export layer, whose library reports come at this level.
constexpr std::string_view libraryHandle = "SflowApi";
constexpr int libraryLevel = 0;
/// The most that the agent puts into a datagram.
constexpr U32 datagramBytes = 1400;
constexpr Vek::Seconds noticeInterval = 60;
/// The cause of every sample too long, whichever its port.
constexpr std::string_view tooLong = "too long";
/// Room for a notice, taken in advance so that the last ones need no memory.
constexpr size_t lineRoom = 512;

// Must agree with lackOf(), which puts the same conditions into words: changed() sets the alarm by
// this test, so a case missing here would not bring about a look. Each family is held against its
// own collectors: a VRF with IPv4 collectors alone and a good IPv4 source is not silent, though it
// has no IPv6 source.
bool hasSilent(const Sflow::SflowVrfStatus& vrf) {
  const bool ipv4 = !Sflow::verifyIpAddr(vrf.srcIpAddr()) || vrf.srcIpAddrBindError() != 0;
  const bool ipv6 = !Sflow::verifyIp6Addr(vrf.srcIp6Addr()) || vrf.srcIp6AddrBindError() != 0;
  return (ipv4 && !vrf.collectorIpAndPort().empty()) ||
         (ipv6 && !vrf.collectorIp6AndPort().empty());
}

/// Why a family's collectors of a VRF receive nothing, if they do.
template <class Addr>
std::string lackOf(const Addr& source, bool valid, int bindError) {
  constexpr bool ipv4 = std::is_same_v<Addr, Pexon::IpAddr>;
  if (!valid) {
    return ipv4 ? "the VRF has no IPv4 source address (switchIpAddr, or one of srcIntfName)"
                : "the VRF has no IPv6 source address, which only srcIntfName gives";
  }
  if (bindError == 0) return {};
  std::ostringstream lack;
  lack << "its socket cannot be bound to the VRF's " << (ipv4 ? "IPv4" : "IPv6")
       << " source address " << source << " (" << std::strerror(bindError)
       << "): with srcIntfName the machine must have that address"
       << (ipv4 ? ", which is switchIpAddr while the interface has no IPv4 address" : "");
  return lack.str();
}

template <class Addr>
void addSilent(const Vek::Collection<Vek::String8, Pexon::AddrAndPort<Addr>>& collectors,
               const L3::VrfName& vrf, std::string_view lack, std::set<std::string>& silent) {
  for (const auto& [key, collector] : collectors.items()) {
    std::ostringstream notice;
    notice << "collector " << key << " (" << collector.stringValue() << ") of VRF " << vrf
           << " receives nothing: " << lack;
    silent.insert(notice.str());
  }
}

}  // namespace

// The buffer is reserved before the keeper is set, as records may come from then on. The keeper
// holds a pointer to this object, which is why the destructor has to take it away.
LibraryNotices::LibraryNotices(Say say) : say_(std::move(say)) {
  line_.reserve(lineRoom);
  Vek::traceKeeperIs(libraryHandle, libraryLevel,
                     [this](const Vek::TraceRecord& record) { keep(record); });
}

LibraryNotices::~LibraryNotices() { Vek::traceKeeperIs(libraryHandle, libraryLevel, nullptr); }

void LibraryNotices::keep(const Vek::TraceRecord& record) {
  const bool tooLongSample = record.text.ends_with(Sfl::sampleTooLong);
  const bool failedSend = record.subject != Vek::TraceRecord::unknownSubject;
  if (!tooLongSample && !failedSend) return;
  // The agent is sending: short of memory, a cause goes uncounted rather than stop it.
  try {
    // The key of a failed send is subject, blank, text; notice() relies on this form to cut the
    // subject out again.
    std::string cause(tooLongSample ? tooLong : record.subject);
    if (!tooLongSample) cause.append(" ").append(record.text);
    Cause& counted = causes_[cause];
    // Stored before the count goes up: if memory runs out here, the record is not counted, and a
    // new cause stays at zero, which fire() passes over.
    counted.report = record.text;
    ++counted.untold;
    // A cause told at 100 has nextNotice 160, so a report at 130 waits until 160. A new cause has
    // nextNotice 0 and is due now.
    const Vek::Seconds due = std::max(Vek::now(), counted.nextNotice);
    // The causes share the alarm, so a later one must not push back an earlier one.
    if (due < timeMin()) timeMinIs(due);
  } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): only this count is lost
  }
}

void LibraryNotices::fire() {
  const Vek::Seconds now = Vek::now();
  Vek::Seconds next = Vek::never;
  for (auto& [cause, counted] : causes_) {
    if (counted.untold == 0) continue;
    if (now < counted.nextNotice) {
      next = std::min(next, counted.nextNotice);
      continue;
    }
    counted.nextNotice = now + noticeInterval;
    say_(notice(cause, counted));
  }
  // Causes still inside their interval need another wake-up; without any, keep() sets the alarm at
  // the next report.
  if (next != Vek::never) timeMinIs(next);
}

void LibraryNotices::tellTheRest() noexcept {
  for (auto& [cause, counted] : causes_) {
    if (counted.untold == 0) continue;
    // Caught inside the loop, so that one failure does not lose the counts that follow.
    try {
      say_(notice(cause, counted));
    } catch (...) {  // NOLINT(bugprone-empty-catch): the host exits all the same
    }
  }
}

const std::string& LibraryNotices::notice(const std::string& cause, Cause& counted) {
  const bool one = counted.untold == 1;
  line_.clear();
  if (cause == tooLong) {
    line_.append("dropped ").append(Vek::Digits(counted.untold));
    line_.append(one ? " flow sample" : " flow samples").append(" too long for a datagram of ");
    line_.append(Vek::Digits(datagramBytes)).append(" bytes, which swSamples and samplePool ");
    line_.append("count all the same; the likely cause is the long AS path or the many ");
    line_.append("communities of a route");
  } else {
    // With a subject of 9 characters and a report of 11 the cause has 21, and 21 - 11 - 1 gives
    // the 9 back.
    const std::string_view collector(cause.data(), cause.size() - counted.report.size() - 1);
    line_.append(Vek::Digits(counted.untold)).append(one ? " send" : " sends");
    line_.append(" to collector ").append(collector).append(" failed");
  }
  line_.append(" (the agent's library: ").append(counted.report).append(")");
  counted.untold = 0;
  return line_;
}

SilentCollectors::SilentCollectors(Vek::Ptr<const Sflow::Status> status, Say say)
    : Observer(std::move(status)), say_(std::move(say)) {
  for (const L3::VrfName& vrf : notifier()->sflowVrfStatus().keys()) onSflowVrfStatus(vrf);
}

void SilentCollectors::onSflowVrfStatus(const L3::VrfName& vrf) {
  const Vek::Ptr<Sflow::SflowVrfStatus>& entry = notifier()->sflowVrfStatus(vrf);
  const auto watch = watches_.find(vrf);
  if (!entry) {
    if (watch != watches_.end()) watches_.erase(watch);
    told_.erase(vrf);
    settleIfNoneSilent();
  } else if (watch != watches_.end()) {
    // A new entry under a known name keeps its watch, which moves over to it.
    watch->second->notifierIs(entry);
  } else {
    watches_.emplace(vrf, std::make_unique<VrfWatch>(*this, entry));
    changed(*entry);
  }
}

void SilentCollectors::changed(const Sflow::SflowVrfStatus& vrf) {
  if (hasSilent(vrf)) {
    timeMinIs(Vek::now());
  } else {
    // Forgotten, so that the same lack is told again if it comes back.
    told_.erase(vrf.vrfName());
    settleIfNoneSilent();
  }
}

void SilentCollectors::settleIfNoneSilent() {
  const auto entries = notifier()->sflowVrfStatus().items();
  // The alarm serves all VRFs, so one that has recovered must not call off the look that another
  // waits for.
  if (std::ranges::none_of(entries, [](const auto& entry) { return hasSilent(*entry.second); })) {
    timeMinIs(Vek::never);
  }
}

void SilentCollectors::fire() {
  std::map<L3::VrfName, std::set<std::string>> silent;
  for (const auto& [vrf, entry] : notifier()->sflowVrfStatus().items()) {
    std::set<std::string>& lines = silent[vrf];
    const std::string ipv4 = lackOf(entry->srcIpAddr(), Sflow::verifyIpAddr(entry->srcIpAddr()),
                                    entry->srcIpAddrBindError());
    if (!ipv4.empty()) addSilent(entry->collectorIpAndPort(), vrf, ipv4, lines);
    const std::string ipv6 = lackOf(entry->srcIp6Addr(), Sflow::verifyIp6Addr(entry->srcIp6Addr()),
                                    entry->srcIp6AddrBindError());
    if (!ipv6.empty()) addSilent(entry->collectorIp6AndPort(), vrf, ipv6, lines);
    const std::set<std::string>& before = told_[vrf];
    for (const std::string& line : lines) {
      if (!before.contains(line)) say_(line);
    }
  }
  // If told_ held A and this look found A and B, only B was told. Replacing the whole map also
  // drops lines that no longer hold, so they are told anew if they return.
  told_ = std::move(silent);
}

}  // namespace Host
