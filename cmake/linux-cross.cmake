# Shared by the Linux cross toolchains: Debian's cross compiler for the triple, its sysroot,
# and qemu-user to run what it builds, called directly so that nothing is registered with
# the kernel. The including file sets rectangle_triple, rectangle_qemu (empty to run natively)
# and rectangle_deb_architecture.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${rectangle_triple}-g++ REQUIRED)
# GoogleTest's own project enables C as well.
find_program(CMAKE_C_COMPILER NAMES ${rectangle_triple}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${rectangle_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(rectangle_qemu)
  find_program(RECTANGLE_QEMU ${rectangle_qemu} REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  # -L: the target's dynamic loader and libraries, for the executables that are not static.
  # Cached, so that scripts can read it from CMakeCache.txt.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${RECTANGLE_QEMU};-L;/usr/${rectangle_triple}"
      CACHE STRING "Runs the target's executables")
endif()

set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${rectangle_deb_architecture})
