# Linux on aarch64 (64-bit Arm), with Debian's g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(rectangle_triple aarch64-linux-gnu)
set(rectangle_qemu qemu-aarch64)
set(rectangle_deb_architecture arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
