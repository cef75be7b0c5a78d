# The executables import only the system's own DLLs: the C++ runtime, libgcc and winpthread
# are linked in, so a user needs nothing beside the .exe.
#
#   cmake -DOBJDUMP=<objdump> -DPROGRAMS=<a.exe;b.exe> -P system_dlls.cmake
cmake_minimum_required(VERSION 3.25)

set(system_dll "^(KERNEL32|msvcrt|USER32|ADVAPI32|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
set(failed FALSE)
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND "${OBJDUMP}" -p "${program}" OUTPUT_VARIABLE headers
                  RESULT_VARIABLE status)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  if(NOT status EQUAL 0 OR NOT imports)
    set(failed TRUE)
    message("FAILED ${program}: no import table read (status ${status})")
  endif()
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    if(NOT dll MATCHES "${system_dll}")
      set(failed TRUE)
      message("FAILED ${program} imports ${dll}")
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "an executable needs a DLL that Windows does not have")
endif()
message("all passed")
