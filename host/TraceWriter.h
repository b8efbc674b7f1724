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
    Vek::traceSinkIs([this](const Vek::TraceRecord& record) {
      if (!std::exchange(hasRoom_, false)) return;
      // A record that finds no room is dropped, as one that comes while the reader is behind.
      if (!writer_.write(record.stringValue(), [this] { hasRoom_ = true; })) hasRoom_ = true;
    });
  }

  /// A line of the host's own. It waits behind the traces before it, and is never dropped for them.
  void write(const std::string& line) {
    hasRoom_ = false;
    if (!writer_.write(line, [this] { hasRoom_ = true; })) hasRoom_ = true;
  }

  /// What the agent's library reported and is not yet told is told last.
  ~TraceWriter() {
    Vek::traceSinkIs(nullptr);
    notices_.tellTheRest();
    writer_.drain();
  }

 private:
  LineWriter writer_;
  bool hasRoom_ = true;
  LibraryNotices notices_{[this](const std::string& line) { write("sflow-host: " + line); }};
};

}  // namespace Host
