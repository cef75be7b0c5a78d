# Makes the Wine prefix the other Windows tests run in, before them: a first run of Wine
# creates it and writes its own lines on standard error, which a test of what a program
# writes would take for the program's. wineboot makes what is missing and nothing else, so it
# takes a few seconds the first time and a fraction of one afterwards.
#
#   cmake -DEMULATOR=<wine> -P wine_prefix.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${EMULATOR} wineboot INPUT_FILE /dev/null OUTPUT_VARIABLE output
                ERROR_VARIABLE output RESULT_VARIABLE status TIMEOUT 120)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wineboot: exit status ${status}")
endif()
