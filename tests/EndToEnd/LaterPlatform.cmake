# cmake -DROOT=DIR -DCOPY=DIR -P LaterPlatform.cmake
#
# Copies the platform's headers from ROOT to COPY/headers, changes one of them, and writes the
# identity of the copy into COPY/generated: the headers of a later platform, and their identity.
file(REMOVE_RECURSE ${COPY}/headers)
file(COPY ${ROOT}/ DESTINATION ${COPY}/headers FILES_MATCHING PATTERN *.h)
file(APPEND ${COPY}/headers/Vek/Collection.h "\nnamespace Vek { struct LaterMember; }\n")
set(ROOT ${COPY}/headers)
file(GLOB_RECURSE HEADERS RELATIVE ${ROOT} ${ROOT}/*.h)
set(OUTPUT ${COPY}/generated/Strovane/PlatformIdentity.h)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PlatformIdentity.cmake)
