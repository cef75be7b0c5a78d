# Linux on i686 (32-bit x86, run natively on an x86-64 kernel), with Debian's g++-i686-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(rectangle_triple i686-linux-gnu)
set(rectangle_qemu )
set(rectangle_deb_architecture i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
