# GoogleTest from the system, or, in a cross build whose target has none installed, built
# here for the target from Debian's sources in /usr/src/googletest.
find_package(GTest QUIET)
if(NOT GTest_FOUND AND CMAKE_CROSSCOMPILING AND EXISTS /usr/src/googletest/CMakeLists.txt)
  message(STATUS "GoogleTest: built for ${CMAKE_SYSTEM_PROCESSOR} from /usr/src/googletest")
  set(BUILD_GMOCK OFF CACHE BOOL "")
  set(INSTALL_GTEST OFF CACHE BOOL "")
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its own CMakeLists names the targets GTest::gtest and GTest::gtest_main too.
  if(MINGW)
    # MinGW's GCC 12 stops with an internal error (seh_emit_stackalloc) on one of its large
    # stack frames when stack clash protection is on: a test's library goes without it.
    target_compile_options(gtest PRIVATE -fno-stack-clash-protection)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
