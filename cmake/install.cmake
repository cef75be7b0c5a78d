# What `cmake --install` and the packages put on a system.
include(GNUInstallDirs)

if(WIN32)
  # At the top of the zip's folder, where a double-click finds it.
  install(TARGETS rectangle RUNTIME DESTINATION .)
  return()
endif()

install(TARGETS rectangle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The runtimes a static link puts into the program, and the licences that come with them.
if(RECTANGLE_STATIC)
  set(runtime_notice
      "The program is linked statically with the GNU C Library, under the GNU"
      "Lesser General Public License, version 2.1 or later"
      "(/usr/share/common-licenses/LGPL-2.1), and with parts of the GCC runtime"
      "(libgcc), under the GNU General Public License, version 3, with the GCC Runtime"
      "Library Exception, version 3.1, which lets a program compiled by GCC carry"
      "those parts under its own licence.")
else()
  set(runtime_notice
      "The program is linked dynamically with the GNU C Library. The small parts of"
      "the GCC runtime that every program compiled by GCC contains are covered by the"
      "GCC Runtime Library Exception, version 3.1, which lets a program carry them"
      "under its own licence.")
endif()
list(JOIN runtime_notice "\n " RECTANGLE_RUNTIME_NOTICE)
configure_file(packaging/copyright.in doc/copyright @ONLY)

# Compressed as Debian compresses them: no name or time in the gzip header, so the same
# bytes every time.
find_program(RECTANGLE_GZIP gzip REQUIRED)
# The man page names the project's version.
configure_file(man/rectangle.1.in doc/rectangle.1 @ONLY)
set(compressed_docs)
foreach(source IN ITEMS "${PROJECT_BINARY_DIR}/doc/rectangle.1"
                        "${PROJECT_SOURCE_DIR}/packaging/changelog")
  get_filename_component(name "${source}" NAME)
  set(output "${PROJECT_BINARY_DIR}/doc/${name}.gz")
  add_custom_command(OUTPUT "${output}" COMMAND "${RECTANGLE_GZIP}" -9 -n -c "${source}" >
                                                "${output}"
                     DEPENDS "${source}" VERBATIM)
  list(APPEND compressed_docs "${output}")
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})

install(FILES "${PROJECT_BINARY_DIR}/doc/rectangle.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_BINARY_DIR}/doc/copyright" "${PROJECT_BINARY_DIR}/doc/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Everything the install copies, built: tools/run builds this rather than the program alone,
# so that the README's `cmake --install` works straight after it.
add_custom_target(install_parts)
add_dependencies(install_parts rectangle compressed_docs)
