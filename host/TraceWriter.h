#pragma once

#include "Vek/Trace.h"
#include "host/AgentNotices.h"
#include "host/LineWriter.h"

namespace Host {

/// While it lives, traces go to a descriptor without blocking the loop. A reader that falls far
/// behind loses records, for sampling cannot pause as commands can. What the agent's library
/// reports is told there too, in the host's own lines, whatever the setting shows.
class TraceWriter {
 public:
  explicit TraceWriter(int descriptor) : writer_(descriptor) {
    // A record's line and the host's own are made in room taken now, so that neither needs memory
    // where a reader keeps up.
    traceLine_.reserve(lineRoom);
    ownLine_.reserve(lineRoom);
    Vek::traceSinkIs([this](const Vek::TraceRecord& record) {
      if (!std::exchange(hasRoom_, false)) return;
      traceLine_.clear();
      record.appendTo(traceLine_);
      // A record that finds no room is dropped, as one that comes while the reader is behind.
      if (!writer_.write(traceLine_, [this] { hasRoom_ = true; })) hasRoom_ = true;
    });
  }

  /// A line of the host's own. It waits behind the traces before it, and is never dropped for them.
  void write(const std::string& line) {
    hasRoom_ = false;
    if (!writer_.write(line, [this] { hasRoom_ = true; })) hasRoom_ = true;
  }

  /// The same, after "sflow-host: ".
  void say(std::string_view line) {
    ownLine_.assign("sflow-host: ").append(line);
    write(ownLine_);
  }

  /// What the agent's library reported and is not yet told is told last.
  ~TraceWriter() {
    Vek::traceSinkIs(nullptr);
    notices_.tellTheRest();
    try {
      writer_.drain();
    } catch (...) {  // NOLINT(bugprone-empty-catch): what cannot be written is dropped
    }
  }

 private:
  static constexpr size_t lineRoom = 1024;

  LineWriter writer_;
  bool hasRoom_ = true;
  std::string traceLine_;
  std::string ownLine_;
  LibraryNotices notices_{[this](const std::string& line) { say(line); }};
};

}  // namespace Host
