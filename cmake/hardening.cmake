# The hardening a distribution gives its packages (Debian's dpkg-buildflags with
# hardening=+all), for every build: position-independent executables, stack protector,
# stack clash protection, control-flow protection, FORTIFY, and read-only relocations bound
# at start. Each flag is tried with this build's compiler and flags and left out where the
# target has no such thing (CET on arm64 or s390x, RELRO on PE, FORTIFY without
# optimisation), so that every cross compiler still builds.
#
# The flags go in front of CMAKE_<LANG>_FLAGS and CMAKE_EXE_LINKER_FLAGS rather than on a
# target: a target's options come after the user's flags, and the user's flags must win
# (-fno-stack-protector, -U_FORTIFY_SOURCE, -Wl,-z,lazy). The geometry's own PRIVATE flags
# still come after both.
#
# Sets RECTANGLE_STATIC_LINK_OPTION: -static-pie where that links, else -static.
option(RECTANGLE_HARDENING "Build with the usual hardening flags" ON)

get_property(hardening_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
list(FILTER hardening_languages INCLUDE REGEX "^(C|CXX)$")
list(GET hardening_languages 0 hardening_language)

include(CheckSourceCompiles)
set(hardening_program "int main(void) { return 0; }")
# FORTIFY checks nothing without optimisation, and level 3 needs
# __builtin_dynamic_object_size.
set(hardening_fortify_program [[
#include <string.h>
#ifndef __OPTIMIZE__
#error FORTIFY needs optimisation
#endif
#if defined(__has_builtin)
#if FORTIFY_LEVEL > 2 && !__has_builtin(__builtin_dynamic_object_size)
#error no dynamic object size
#endif
#elif FORTIFY_LEVEL > 2
#error no dynamic object size
#endif
int main(int argc, char** argv) {
  char copy[8];
  strncpy(copy, argv[0], sizeof copy - 1);
  copy[sizeof copy - 1] = 0;
  return argc + copy[0] == 0;
}
]])

# A static-pie relocates packed relative relocations itself from glibc 2.36 on.
set(hardening_relr_program [[
#include <stdlib.h>
#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 36)
#error no DT_RELR in a static-pie
#endif
int main(void) { return 0; }
]])

string(TOUPPER "${CMAKE_BUILD_TYPE}" hardening_build_type)
file(MD5 "${CMAKE_CURRENT_LIST_FILE}" hardening_module)
set(hardening_key
    "${hardening_module};${CMAKE_${hardening_language}_COMPILER};${CMAKE_${hardening_language}_FLAGS};${CMAKE_${hardening_language}_FLAGS_${hardening_build_type}};${CMAKE_EXE_LINKER_FLAGS};${RECTANGLE_HARDENING}")
# The answers are kept only for the compiler, flags and checks they were found with.
if(NOT hardening_key STREQUAL "${RECTANGLE_HARDENING_KEY}")
  get_property(cached DIRECTORY PROPERTY CACHE_VARIABLES)
  list(FILTER cached INCLUDE REGEX "^RECTANGLE_HARDENING_HAS_")
  foreach(variable IN LISTS cached)
    unset(${variable} CACHE)
  endforeach()
  set(RECTANGLE_HARDENING_KEY "${hardening_key}" CACHE INTERNAL "")
endif()

set(CMAKE_TRY_COMPILE_CONFIGURATION "${CMAKE_BUILD_TYPE}")
set(CMAKE_REQUIRED_QUIET ON)

# Sets `variable` when a program builds warning-free with the compile flags `compile` and
# the link flags `link` (each a list) on top of those already chosen. -Werror covers the
# compiler; a linker that ignores a flag only warns ("-z pack-relative-relocs ignored"), so
# any warning in the output counts as the flag not supported.
function(hardening_try variable compile link)
  set(source "${hardening_program}")
  if(ARGC GREATER 3)
    set(source "${ARGV3}")
  endif()
  set(CMAKE_REQUIRED_FLAGS "-Werror")
  set(CMAKE_REQUIRED_DEFINITIONS ${hardening_compile} ${compile})
  set(CMAKE_REQUIRED_LINK_OPTIONS ${hardening_link} ${link})
  check_source_compiles(${hardening_language} "${source}" RECTANGLE_HARDENING_HAS_${variable}
                        FAIL_REGEX "[Ww]arning:")
  set(${variable} ${RECTANGLE_HARDENING_HAS_${variable}} PARENT_SCOPE)
endfunction()

# Adds each of the link flags that builds, on its own, to those chosen.
function(hardening_add_link_flags)
  foreach(flag IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "${flag}" name)
    hardening_try(${name} "" ${flag})
    if(${name})
      list(APPEND hardening_link ${flag})
    endif()
  endforeach()
  set(hardening_link ${hardening_link} PARENT_SCOPE)
endfunction()

set(hardening_compile)
set(hardening_link)
set(RECTANGLE_STATIC_LINK_OPTION -static)

if(RECTANGLE_HARDENING AND CMAKE_${hardening_language}_COMPILER_ID MATCHES "GNU|Clang")
  # The stack protector goes to the link too: MinGW-w64 links its runtime (libssp) then.
  hardening_try(stack_protector -fstack-protector-strong -fstack-protector-strong)
  if(stack_protector)
    list(APPEND hardening_compile -fstack-protector-strong)
    list(APPEND hardening_link -fstack-protector-strong)
  endif()
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "${flag}" name)
    hardening_try(${name} ${flag} "")
    if(${name})
      list(APPEND hardening_compile ${flag})
    endif()
  endforeach()

  # AddressSanitizer checks those calls itself, and the fortified versions would hide them.
  if(NOT "${CMAKE_${hardening_language}_FLAGS}" MATCHES "-fsanitize=[^ ]*address")
    foreach(level 3 2)
      hardening_try(fortify_${level} "-D_FORTIFY_SOURCE=${level};-DFORTIFY_LEVEL=${level}" ""
                    "${hardening_fortify_program}")
      if(fortify_${level})
        list(APPEND hardening_compile -D_FORTIFY_SOURCE=${level})
        break()
      endif()
    endforeach()
  endif()

  if(MINGW)
    # Today's binutils set these by default; saying so keeps them whatever the default.
    hardening_add_link_flags(-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    hardening_try(pie -fPIE -pie)
    if(pie)
      list(APPEND hardening_compile -fPIE)
      list(APPEND hardening_link -pie)
    endif()
    hardening_add_link_flags(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
    if(pie)
      hardening_try(static_pie "" -static-pie)
      if(static_pie)
        set(RECTANGLE_STATIC_LINK_OPTION -static-pie)
        # The relative relocations packed (DT_RELR): a smaller program with fewer pages to
        # touch at start, which a static-pie relocates itself from glibc 2.36 on. Only for
        # the static link: a dynamic program would need GLIBC_ABI_DT_RELR of the system's C
        # library, which the .deb's dependencies do not say.
        hardening_try(static_pie_relr "" "-static-pie;-Wl,-z,pack-relative-relocs"
                      "${hardening_relr_program}")
        if(static_pie_relr)
          list(APPEND RECTANGLE_STATIC_LINK_OPTION -Wl,-z,pack-relative-relocs)
        endif()
      endif()
    endif()
  endif()
endif()

# Not hardening, but for every ELF build too: each function and object in a section of its
# own, and the sections nothing refers to left out of the link. Most of a static program is
# the C and C++ libraries, which are built so already; this drops the unused parts of ours
# and of what they pull in, and start-up maps and relocates less.
if(CMAKE_${hardening_language}_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_EXECUTABLE_FORMAT
                                                                     STREQUAL "ELF")
  hardening_try(gc_sections "-ffunction-sections;-fdata-sections" -Wl,--gc-sections)
  if(gc_sections)
    list(APPEND hardening_compile -ffunction-sections -fdata-sections)
    list(APPEND hardening_link -Wl,--gc-sections)
  endif()
endif()

unset(CMAKE_REQUIRED_QUIET)
unset(CMAKE_TRY_COMPILE_CONFIGURATION)

list(JOIN hardening_compile " " hardening_compile_string)
list(JOIN hardening_link " " hardening_link_string)
foreach(language IN LISTS hardening_languages)
  string(STRIP "${hardening_compile_string} ${CMAKE_${language}_FLAGS}"
               CMAKE_${language}_FLAGS)
endforeach()
string(STRIP "${hardening_link_string} ${CMAKE_EXE_LINKER_FLAGS}" CMAKE_EXE_LINKER_FLAGS)
list(JOIN RECTANGLE_STATIC_LINK_OPTION " " hardening_static_string)
message(STATUS "Hardening: ${hardening_compile_string}; link: ${hardening_link_string}; "
               "static link: ${hardening_static_string}")
