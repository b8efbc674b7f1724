# cmake -DROOT=DIR -DOUTPUT=FILE -P PlatformIdentity.cmake
#
# Writes FILE, a header that names the interface of the platform in DIR by a hash of its headers:
# of each one's path and contents, in a stable order. Headers that differ in a byte give another
# identity. FILE is rewritten only when the identity changes, so that nothing else is rebuilt.
file(GLOB_RECURSE headers RELATIVE ${ROOT} ${ROOT}/*.h)
list(SORT headers)
set(digests "")
foreach(header IN LISTS headers)
  file(SHA256 ${ROOT}/${header} digest)
  string(APPEND digests "${digest} ${header}\n")
endforeach()
string(SHA256 identity "${digests}")
file(CONFIGURE OUTPUT ${OUTPUT} @ONLY CONTENT [[
#pragma once

// Written by the build from the platform's headers.

namespace Strovane {

/// The platform's headers as the code that includes this was compiled against them.
inline constexpr const char* platformIdentity = "@identity@";

}  // namespace Strovane
]])
