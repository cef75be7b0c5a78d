# The same commit builds the same bytes, wherever it is checked out and whenever it is built.

# No path of the checkout or of the build folder in what is compiled (file names in
# assertions and debug information).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()

# Folders made by an install, and so in the packages, have the same mode whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# No link time in a PE header.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
