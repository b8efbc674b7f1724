#include <new>

#include "Vek/Trace.h"

/// A library with a trace handle that is never destroyed, as when the registration of its
/// destructor failed for want of memory. It is no plug-in, and is refused once loaded.
namespace {

alignas(Vek::TraceHandle) unsigned char storage[sizeof(Vek::TraceHandle)];

[[gnu::constructor]] void makeHandle() { new (storage) Vek::TraceHandle("KeptHandle"); }

}  // namespace
