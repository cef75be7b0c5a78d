# Run by cpack on the files it is about to pack, after its own strip: the executables also
# lose the compilers' version strings and the old-style notes, as Debian's dh_strip does.
file(GLOB_RECURSE packed LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS packed)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46" OR magic MATCHES "^4d5a")
    execute_process(COMMAND "${CPACK_RECTANGLE_STRIP}" --remove-section=.comment
                            --remove-section=.note "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
