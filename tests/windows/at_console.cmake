# Runs a test program at a console: Wine gives a process a console only when one of its
# standard streams is a terminal, so its standard error is a pseudo-terminal (from script)
# and its standard output, the test's report, goes to a file that is printed afterwards.
#
#   cmake -DCOMMAND=<program;args...> -DREPORT=<file> -P at_console.cmake
cmake_minimum_required(VERSION 3.25)

function(shell_quote out text)
  string(REPLACE "'" "'\\''" text "${text}")
  set(${out} "'${text}'" PARENT_SCOPE)
endfunction()

set(line "")
foreach(word IN LISTS COMMAND)
  shell_quote(quoted "${word}")
  string(APPEND line "${quoted} ")
endforeach()
shell_quote(report "${REPORT}")
string(APPEND line ">${report}")

# script forwards its standard input to the terminal and sends an end-of-file character
# when it runs dry, which Wine would turn into a key record; a FIFO held open for reading
# and writing gives it an input that never has data and never ends.
set(ENV{SHELL} /bin/sh)
file(REMOVE "${REPORT}")
execute_process(
  COMMAND sh -c [[dir=$(mktemp -d) && mkfifo "$dir/in" && exec 0<>"$dir/in" && rm -r "$dir" &&
exec script -qec "$0" /dev/null]] "${line}"
  OUTPUT_VARIABLE terminal ERROR_VARIABLE terminal
  RESULT_VARIABLE status
  TIMEOUT 20)

set(output "")
if(EXISTS "${REPORT}")
  file(READ "${REPORT}" output)
endif()
message("${output}")
# A console event can end the process with status 0: only its last line says it got there.
if(NOT status EQUAL 0 OR NOT output MATCHES "all passed\n$")
  message(FATAL_ERROR "exit status ${status}; the terminal showed:\n${terminal}")
endif()
