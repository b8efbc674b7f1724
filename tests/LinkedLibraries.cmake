# Fails when a file needs a library other than the platform, the standard library or, in the
# sanitizers' build, their runtime.
#
#   cmake -DREADELF=readelf -DFILES=a.so,b.so -P LinkedLibraries.cmake
string(REPLACE "," ";" files "${FILES}")
foreach(file IN LISTS files)
  execute_process(COMMAND ${READELF} --dynamic ${file} OUTPUT_VARIABLE dynamic
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "Shared library: \\[[A-Za-z0-9_.+-]+\\]" needed "${dynamic}")
  if(NOT needed)
    message(FATAL_ERROR "${file} lists no library at all")
  endif()
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
    if(NOT library MATCHES "^(libSflowPlatform|libstdc\\+\\+|libm|libgcc_s|libc|libasan|libubsan)\\.so")
      message(FATAL_ERROR "${file} needs ${library}")
    endif()
  endforeach()
endforeach()
