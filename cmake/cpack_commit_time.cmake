# Read by cpack before it makes each package. Every timestamp in the package is the time
# of the commit it is made from, unless SOURCE_DATE_EPOCH already says otherwise.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_RECTANGLE_GIT)
  execute_process(COMMAND "${CPACK_RECTANGLE_GIT}" log -1 --format=%ct
                  WORKING_DIRECTORY "${CPACK_RECTANGLE_SOURCE_DIR}"
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_failed ERROR_QUIET)
  if(NOT git_failed AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  endif()
endif()

# A cross build's dependencies, from the cross toolchain's libraries (packaging.cmake).
if(CPACK_RECTANGLE_SHLIBDEPS)
  set(SHLIBDEPS_EXECUTABLE "${CPACK_RECTANGLE_SHLIBDEPS}")
endif()
