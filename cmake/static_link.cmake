# A static link starts faster, but some flags rule it out (the sanitizers, for one, need
# their shared runtimes). It is tried here with the flags of this build, and the program run
# where it can be (not in a cross build): some flags link statically and crash at start.
# When it fails, the executables are linked dynamically instead of failing the build.
if(NOT RECTANGLE_STATIC)
  return()
endif()

# The sanitizers link but do not run statically: their runtimes need the dynamic loader, and
# a static-pie program built with them dies before main. A user's -fsanitize anywhere in the
# flags, for any configuration, makes this build dynamic.
set(static_link_user_flags ${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS})
foreach(config IN LISTS CMAKE_BUILD_TYPE CMAKE_CONFIGURATION_TYPES)
  string(TOUPPER "${config}" config)
  list(APPEND static_link_user_flags ${CMAKE_CXX_FLAGS_${config}}
       ${CMAKE_EXE_LINKER_FLAGS_${config}})
endforeach()
string(JOIN " " static_link_user_flags ${static_link_user_flags})
if(static_link_user_flags MATCHES "(^| )(-fsanitize=[^ ]*)")
  message(STATUS "Static link: off, as ${CMAKE_MATCH_2} needs the sanitizer's shared runtime; "
                 "the executables are linked dynamically")
  # For this configuration only: the option keeps what was asked for.
  set(RECTANGLE_STATIC OFF)
  return()
endif()

include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)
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
set(static_link_program [[
#include <cstdio>
int main() { return std::puts("") < 0; }
]])
if(CMAKE_CROSSCOMPILING)
  check_cxx_source_compiles("${static_link_program}" RECTANGLE_STATIC_LINKS)
else()
  check_cxx_source_runs("${static_link_program}" RECTANGLE_STATIC_LINKS)
endif()
unset(CMAKE_REQUIRED_LINK_OPTIONS)
unset(CMAKE_REQUIRED_QUIET)
unset(CMAKE_TRY_COMPILE_CONFIGURATION)

if(NOT RECTANGLE_STATIC_LINKS)
  string(STRIP "${static_link_flags}" static_link_flags)
  message(WARNING
          "A static program does not link or run with the flags '${static_link_flags}' "
          "(see the configure log in CMakeFiles): the executables are linked dynamically. "
          "-DRECTANGLE_STATIC=OFF asks for that and skips this check.")
  # For this configuration only: the option keeps what was asked for.
  set(RECTANGLE_STATIC OFF)
endif()
