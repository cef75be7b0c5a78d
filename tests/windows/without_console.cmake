# Runs a program with no terminal on any standard stream, so that Wine gives it no console.
#
#   cmake -DCOMMAND=<program;args...> -P without_console.cmake
cmake_minimum_required(VERSION 3.25)

if(CMAKE_HOST_WIN32)
  set(nothing NUL)
else()
  set(nothing /dev/null)
endif()
execute_process(COMMAND ${COMMAND} INPUT_FILE ${nothing} OUTPUT_VARIABLE output
                ERROR_VARIABLE output RESULT_VARIABLE status TIMEOUT 20)
message("${output}")
if(NOT status EQUAL 0 OR NOT output MATCHES "all passed\n$")
  message(FATAL_ERROR "exit status ${status}")
endif()
