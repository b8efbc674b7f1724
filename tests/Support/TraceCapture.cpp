/*
 * Routes trace records into a list through a sink that holds this object's address, which the
 * destructor therefore removes.
 */
#include "tests/Support/TraceCapture.h"

#include "Vek/Trace.h"

namespace Testing {

TraceCapture::TraceCapture(std::string_view setting) {
  Vek::traceSettingIs(setting);
  Vek::traceSinkIs(
      [this](const Vek::TraceRecord& record) { records_.emplace_back(record.level, record.text); });
}

TraceCapture::~TraceCapture() {
  Vek::traceSinkIs(nullptr);
  Vek::traceSettingIs("");
}

std::vector<std::string> TraceCapture::take() {
  std::vector<std::string> texts;
  // The exchange empties the list for the next call.
  for (Levelled& record : std::exchange(records_, {})) texts.push_back(std::move(record.second));
  return texts;
}

}  // namespace Testing
