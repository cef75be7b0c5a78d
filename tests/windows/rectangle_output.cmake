# rectangle.exe with no console and its standard output redirected: the exact bytes, where
# the text-mode stream turns each newline into CR LF, the status, and an end without
# waiting, since there is no console to wait on.
#
#   cmake -DEMULATOR=<wine> -DPROGRAM=<rectangle.exe> -DWORK_DIR=<dir> -P rectangle_output.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${CMAKE_CURRENT_LIST_DIR}/../fixtures/report.txt" report HEX)
# Compared in hex, as CMake reads text files with CR LF turned into LF: the error is one
# line, the reason made of bytes other than CR and LF.
string(HEX "rectangle: cannot write to standard output: " error_start)
set(error_line "^${error_start}([1-9a-f][0-9a-f]|0[0-9bcef])+0d0a$")

# Bytes given in hex, as readable text: printable ASCII as it is, CR, LF and \ as \r, \n and
# \\, any other byte as \xHH (also ;, which a CMake list would take apart).
function(as_text out hex)
  set(text "")
  string(LENGTH "${hex}" length)
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR code "0x${byte}")
    if(code EQUAL 13)
      string(APPEND text "\\r")
    elseif(code EQUAL 10)
      string(APPEND text "\\n")
    elseif(code EQUAL 92)
      string(APPEND text "\\\\")
    elseif(code GREATER_EQUAL 32 AND code LESS 127 AND NOT code EQUAL 59)
      string(ASCII ${code} char)
      string(APPEND text "${char}")
    else()
      string(APPEND text "\\x${byte}")
    endif()
    math(EXPR at "${at} + 2")
  endwhile()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${WORK_DIR}")
set(out "${WORK_DIR}/stdout")
set(err "${WORK_DIR}/stderr")

# name | standard output | status | what it receives | standard error
set(cases
    "to a file|file|0|report|empty"
    "to a full device|/dev/full|1|-|error line"
    "closed|closed|1|-|error line")

set(failed FALSE)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 target)
  list(GET row 2 want_status)
  list(GET row 3 want_output)
  list(GET row 4 want_error)

  file(REMOVE "${out}" "${err}")
  set(got_output "")
  set(run COMMAND ${EMULATOR} ${PROGRAM})
  set(common INPUT_FILE /dev/null ERROR_FILE "${err}" RESULT_VARIABLE status TIMEOUT 20)
  if(target STREQUAL "file")
    execute_process(${run} OUTPUT_FILE "${out}" ${common})
    file(READ "${out}" got_output HEX)
  elseif(target STREQUAL "closed")
    execute_process(COMMAND sh -c [[exec "$@" >&-]] sh ${EMULATOR} ${PROGRAM} ${common})
  else()
    execute_process(${run} OUTPUT_FILE "${target}" ${common})
  endif()
  file(READ "${err}" got_error HEX)

  as_text(output_text "${got_output}")
  as_text(error_text "${got_error}")
  set(problems "")
  if(NOT status STREQUAL want_status)
    list(APPEND problems "status ${status}, want ${want_status}")
  endif()
  if(want_output STREQUAL "report" AND NOT got_output STREQUAL report)
    list(APPEND problems
         "standard output ${output_text} (hex ${got_output}), want the report (hex ${report})")
  endif()
  if(want_error STREQUAL "empty" AND NOT got_error STREQUAL "")
    list(APPEND problems "standard error ${error_text} (hex ${got_error}), want nothing")
  elseif(want_error STREQUAL "error line" AND NOT got_error MATCHES "${error_line}")
    list(APPEND problems
         "standard error ${error_text} (hex ${got_error}), want one line: ${error_line}")
  endif()
  if(problems)
    set(failed TRUE)
    list(JOIN problems "\n  " problems)
    message("FAILED standard output ${name}:\n  ${problems}")
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "rectangle.exe with its output redirected failed")
endif()
message("all passed")
