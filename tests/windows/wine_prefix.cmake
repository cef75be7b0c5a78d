# Makes the Wine prefix the other Windows tests run in, once, before them: a first run of
# Wine creates it and writes its own lines on standard error, which a test of what a program
# writes would take for the program's.
#
#   cmake -DEMULATOR=<wine> -P wine_prefix.cmake
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
  set(prefix "$ENV{WINEPREFIX}")
else()
  set(prefix "$ENV{HOME}/.wine")
endif()
if(EXISTS "${prefix}/system.reg")
  message("Wine prefix ${prefix}: already made")
  return()
endif()

message("Wine prefix ${prefix}: making it (a few seconds)")
execute_process(COMMAND ${EMULATOR} wineboot INPUT_FILE /dev/null OUTPUT_VARIABLE output
                ERROR_VARIABLE output RESULT_VARIABLE status TIMEOUT 120)
message("${output}")
if(NOT status EQUAL 0 OR NOT EXISTS "${prefix}/system.reg")
  message(FATAL_ERROR "wineboot: exit status ${status}; no ${prefix}/system.reg")
endif()
