# Cross-compiles for 64-bit Windows with MinGW-w64 and runs what it builds under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)

# The compiler's thread flavour. win32, the program's: nothing in it uses threads, and it
# needs no winpthread, so a static link imports only the system's own DLLs. posix, for the
# unit tests' build (the windows-unit preset): GoogleTest needs std::mutex, which GCC 12 has
# only with it.
set(RECTANGLE_MINGW_THREADS win32 CACHE STRING "MinGW's thread flavour: win32 or posix")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RECTANGLE_MINGW_THREADS)
find_program(CMAKE_CXX_COMPILER NAMES ${mingw_triple}-g++-${RECTANGLE_MINGW_THREADS}
                                      ${mingw_triple}-g++ REQUIRED)
# GoogleTest's own project enables C as well.
find_program(CMAKE_C_COMPILER NAMES ${mingw_triple}-gcc-${RECTANGLE_MINGW_THREADS}
                                    ${mingw_triple}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian keeps the 64-bit loader off PATH.
find_program(RECTANGLE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(RECTANGLE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${RECTANGLE_WINE}")
endif()
