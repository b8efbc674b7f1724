#include "tests/Support/TraceCapture.h"

#include "Vek/Trace.h"

namespace Testing {

TraceCapture::TraceCapture(std::string_view setting) {
  Vek::traceSettingIs(setting);
  Vek::traceSinkIs([this](const Vek::TraceRecord& record) { texts_.emplace_back(record.text); });
}

TraceCapture::~TraceCapture() {
  Vek::traceSinkIs(nullptr);
  Vek::traceSettingIs("");
}

}  // namespace Testing
