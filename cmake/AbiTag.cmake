# The ABI tag of CorvenaApi: a hash of the headers a plug-in module is compiled against.
#
# Run at build time as a script:
#   cmake -DSOURCE_DIR=<tree> -DHEADER_DIRS=<dir>|<dir>... -DOUTPUT=<file> -P AbiTag.cmake
# It hashes every .h under each folder of HEADER_DIRS (names relative to SOURCE_DIR, so the tag
# does not depend on where the tree stands) and writes OUTPUT, a header defining
# CORVENA_API_HEADERS_HASH. OUTPUT is rewritten only when the hash changed, so an unchanged
# tree rebuilds nothing. Plugin.h adds the compiler's ABI version to make the tag (kAbiTag).
string(REPLACE "|" ";" dirs "${HEADER_DIRS}")
set(files)
foreach(dir ${dirs})
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${dir}/*.h")
  list(APPEND files ${found})
endforeach()
list(SORT files)
set(manifest "")
foreach(f ${files})
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${f}")
  file(SHA256 "${f}" digest)
  string(APPEND manifest "${name} ${digest}\n")
endforeach()
string(SHA256 hash "${manifest}")
string(SUBSTRING "${hash}" 0 16 hash)
set(text "#pragma once
// Generated at build time from CorvenaApi's public headers and the platform headers they rest on
// (cmake/AbiTag.cmake); do not edit. Plugin.h makes the ABI tag of it.
#define CORVENA_API_HEADERS_HASH \"${hash}\"
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
