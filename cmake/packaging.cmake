# Packages of the program: a .zip for Windows, a .deb for Debian.
#
#   cpack --config build/windows/CPackConfig.cmake -G ZIP
#   cpack --config build/package/CPackConfig.cmake -G DEB
set(CPACK_PACKAGE_NAME rectangle)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "rectangle developers")
# No person: an address at a reserved domain that can never exist says so, and is still
# a well-formed contact.
set(RECTANGLE_MAINTAINER "rectangle developers <developers@rectangle.invalid>"
    CACHE STRING "Maintainer of the .deb, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${RECTANGLE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Writes the perimeter, area and diagonal of the rectangle with corners (2, 3)\n"
    "and (5, 7) as three lines in Italian, then waits for one key press on the\n"
    "console.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
# Also dropped, as Debian's dh_strip drops them: compiler version strings.
set(CPACK_RECTANGLE_STRIP "${CMAKE_STRIP}")

if(WIN32)
  # The text files with CR LF: a README written for a Windows user, and the licence
  # followed by the notices of the runtimes that rectangle.exe carries.
  file(READ "${PROJECT_SOURCE_DIR}/packaging/windows-readme.txt" windows_README)
  set(windows_LICENSE)
  foreach(part IN ITEMS LICENSE notices/windows.txt notices/gcc-runtime-library-exception.txt
                        notices/mingw-w64-runtime.txt)
    file(READ "${PROJECT_SOURCE_DIR}/${part}" text)
    string(APPEND windows_LICENSE "${text}\n\n")
  endforeach()
  string(STRIP "${windows_LICENSE}" windows_LICENSE)
  string(APPEND windows_LICENSE "\n")
  string(REPLACE "\n" "\r\n" windows_README "${windows_README}")
  string(REPLACE "\n" "\r\n" windows_LICENSE "${windows_LICENSE}")
  # Unpacks to one folder, rectangle-<version>-win64, with the program at its top, where a
  # double-click finds it, and the README and the licences beside it as Notepad reads them.
  set(windows_docs)
  foreach(name IN ITEMS README LICENSE)
    set(text_file "${PROJECT_BINARY_DIR}/windows/${name}.txt")
    file(WRITE "${text_file}" "${windows_${name}}")
    list(APPEND windows_docs "${text_file}")
  endforeach()
  install(FILES ${windows_docs} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RECTANGLE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The default static link needs no library at all; a dynamic one gets its dependencies
  # from the binary itself, with dpkg-shlibdeps, which CPack only runs when it also finds
  # the file program.
  find_program(RECTANGLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(RECTANGLE_FILE file)
  if(RECTANGLE_DPKG_SHLIBDEPS AND RECTANGLE_FILE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    if(CMAKE_CROSSCOMPILING AND rectangle_triple)
      configure_file("${CMAKE_CURRENT_LIST_DIR}/cross_shlibdeps.sh.in"
                     "${PROJECT_BINARY_DIR}/cross_shlibdeps.sh" @ONLY
                     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      set(CPACK_RECTANGLE_SHLIBDEPS "${PROJECT_BINARY_DIR}/cross_shlibdeps.sh")
    endif()
  elseif(NOT RECTANGLE_STATIC)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  endif()
endif()

# The same commit packs to the same bytes: the packages' timestamps are the commit's, read
# when cpack runs, and their folders' modes do not follow the umask.
find_package(Git QUIET)
set(CPACK_RECTANGLE_GIT "${GIT_EXECUTABLE}")
set(CPACK_RECTANGLE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack_commit_time.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack_folder_modes.cmake"
                             "${CMAKE_CURRENT_LIST_DIR}/cpack_strip_sections.cmake")

include(CPack)
