# Linux on s390x (IBM Z, big-endian), with Debian's g++-s390x-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(rectangle_triple s390x-linux-gnu)
set(rectangle_qemu qemu-s390x)
set(rectangle_deb_architecture s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
