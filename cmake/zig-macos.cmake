# macOS, compiled and linked on Linux with zig's clang, which brings the macOS headers and
# libSystem to link against. Nothing built so can run here. .ci/macos.sh writes the wrappers
# that give zig its target, and passes RECTANGLE_ZIG_WRAPPERS and RECTANGLE_MACOS_ARCH.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${RECTANGLE_MACOS_ARCH})
set(CMAKE_CXX_COMPILER ${RECTANGLE_ZIG_WRAPPERS}/${RECTANGLE_MACOS_ARCH}-macos-c++)
set(CMAKE_C_COMPILER ${RECTANGLE_ZIG_WRAPPERS}/${RECTANGLE_MACOS_ARCH}-macos-cc)
set(CMAKE_AR ${RECTANGLE_ZIG_WRAPPERS}/${RECTANGLE_MACOS_ARCH}-macos-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${RECTANGLE_ZIG_WRAPPERS}/${RECTANGLE_MACOS_ARCH}-macos-ranlib CACHE FILEPATH "")
# Carried into the compiler checks' own projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RECTANGLE_MACOS_ARCH RECTANGLE_ZIG_WRAPPERS)
