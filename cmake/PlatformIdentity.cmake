# cmake -DROOT=DIR "-DHEADERS=FILE;..." -DOUTPUT=FILE -P PlatformIdentity.cmake
#
# Writes OUTPUT, a header that names the interface of the platform in ROOT by a hash of its
# HEADERS, paths relative to ROOT: of each one's path and contents, in a stable order. Headers that
# differ in a byte, or one more or less, give another identity. OUTPUT is rewritten only when the
# identity changes, so that nothing else is rebuilt.
list(SORT HEADERS)
set(digests "")
foreach(header IN LISTS HEADERS)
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
