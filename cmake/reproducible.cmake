# The same commit builds the same bytes, wherever it is checked out and whenever it is built.

# No path of the checkout or of the build folder in what is compiled (file names in
# assertions and debug information).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()

# No link time in a PE header.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
