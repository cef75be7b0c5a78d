# A static link starts faster, but some flags rule it out (the sanitizers, for one, need
# their shared runtimes). It is tried here with the flags of this build; when it fails, the
# executables are linked dynamically instead of failing the build.
if(NOT RECTANGLE_STATIC)
  return()
endif()

include(CheckCXXSourceCompiles)
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(static_link_flags
    "${RECTANGLE_STATIC_LINK_OPTION} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}} ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")
# The answer is kept only for the flags it was found with.
if(NOT static_link_flags STREQUAL "${RECTANGLE_STATIC_LINK_FLAGS}")
  unset(RECTANGLE_STATIC_LINKS CACHE)
  set(RECTANGLE_STATIC_LINK_FLAGS "${static_link_flags}" CACHE INTERNAL "")
endif()

set(CMAKE_TRY_COMPILE_CONFIGURATION "${CMAKE_BUILD_TYPE}")
set(CMAKE_REQUIRED_LINK_OPTIONS ${RECTANGLE_STATIC_LINK_OPTION})
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([[
#include <cstdio>
int main() { return std::puts("") < 0; }
]] RECTANGLE_STATIC_LINKS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
unset(CMAKE_REQUIRED_QUIET)
unset(CMAKE_TRY_COMPILE_CONFIGURATION)

if(NOT RECTANGLE_STATIC_LINKS)
  string(STRIP "${static_link_flags}" static_link_flags)
  message(WARNING
          "A static link fails with the flags '${static_link_flags}' (see "
          "CMakeFiles/CMakeError.log): the executables are linked dynamically. "
          "-DRECTANGLE_STATIC=OFF asks for that and skips this check.")
  # For this configuration only: the option keeps what was asked for.
  set(RECTANGLE_STATIC OFF)
endif()
