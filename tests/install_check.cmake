# `cmake --install` into a fresh prefix, as a user installs the program: the program, the
# man page that `man rectangle` finds and formats without a warning, the copyright and the
# changelog.
#
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> [-DMAN=<man>] -P install_check.cmake
cmake_minimum_required(VERSION 3.25)

set(failed FALSE)
macro(fail message)
  set(failed TRUE)
  message("FAILED ${message}")
endmacro()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  fail("cmake --install ended with ${status}")
endif()

set(page "${PREFIX}/share/man/man1/rectangle.1.gz")
foreach(file IN ITEMS bin/rectangle share/man/man1/rectangle.1.gz
                      share/doc/rectangle/copyright share/doc/rectangle/changelog.gz)
  if(NOT EXISTS "${PREFIX}/${file}")
    fail("${file} is not installed")
  endif()
endforeach()
file(STRINGS "${PREFIX}/share/doc/rectangle/copyright" format LIMIT_COUNT 1)
if(NOT format STREQUAL "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
  fail("the copyright is not in the machine-readable format: ${format}")
endif()

if(MAN)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "MANPATH=${PREFIX}/share/man" "${MAN}" -w
                          rectangle
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT found STREQUAL page)
    fail("man -w rectangle finds '${found}' (status ${status}), not ${page}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat
                          "${MAN}" --warnings -E UTF-8 -l "${page}"
                  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    fail("man formats the page with status ${status} and warnings: ${warnings}")
  endif()
  foreach(section NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES)
    string(FIND "${text}" "\n${section}\n" at)
    if(at LESS 0)
      fail("the man page has no ${section} section")
    endif()
  endforeach()
else()
  message("man is not installed: the page is not formatted")
endif()

if(failed)
  message(FATAL_ERROR "the install is not what a user needs")
endif()
message("all passed")
