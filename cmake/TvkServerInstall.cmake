# Install rules and the CMake package for a server that reads request tokens, apart from
# what the app's library installs (TvkInstall.cmake):
#   cmake --install BUILD --component server [--prefix DIR]
# installs bin/tvk-token, bin/tvk-packet, their manual pages in share/man/man1, tvk-token's
# bash completion in share/bash-completion/completions, lib/libtvk-reader.a with
# include/tvk/reader/ and lib/cmake/tvk-reader/, for
#   find_package(tvk-reader CONFIG REQUIRED)
#   target_link_libraries(server PRIVATE tvk::reader)
# A plain `cmake --install BUILD` leaves all of it out (EXCLUDE_FROM_ALL), so it installs
# what it always did. The reader is a static library: its interface is C++ (std::string,
# std::mutex in its types), with no ABI kept from one build to the next, so a server links
# the code its headers describe; OpenSSL's libcrypto stays a shared library of the system.
#
# Each file is installed under two components: `server`, which holds them all, and the one
# of the Debian package that ships it (TvkDebian.cmake): tvk-token for the programs, their
# pages and the completion, libtvk-reader-dev for the library, its headers and its CMake
# package. Included from the root CMakeLists.txt once the tools are defined.
include(TvkPackage)

set_target_properties(tvk_reader PROPERTIES EXPORT_NAME reader OUTPUT_NAME tvk-reader)
add_library(tvk::reader ALIAS tvk_reader)

# The manual pages, compressed as Debian ships them (-n: no name or time stamp inside, so
# that the same source gives the same file); man reads them as they are.
find_program(TVK_GZIP gzip REQUIRED)
set(_tvk_pages ${PROJECT_SOURCE_DIR}/tools/tvk-token/tvk-token.1
  ${PROJECT_SOURCE_DIR}/tools/tvk-packet/tvk-packet.1)
set(_tvk_compressed_pages)
foreach(page IN LISTS _tvk_pages)
  get_filename_component(name ${page} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${TVK_GZIP} -9nc ${page} > ${compressed}
    DEPENDS ${page} VERBATIM)
  list(APPEND _tvk_compressed_pages ${compressed})
endforeach()
add_custom_target(tvk_manual_pages ALL DEPENDS ${_tvk_compressed_pages})

foreach(component server tvk-token)
  install(TARGETS tvk-token tvk-packet
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${_tvk_compressed_pages}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/tvk-token/tvk-token.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tvk-token
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# One export set, whose targets file both components install.
install(TARGETS tvk_reader EXPORT tvkReaderTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT server EXCLUDE_FROM_ALL)
install(TARGETS tvk_reader
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libtvk-reader-dev EXCLUDE_FROM_ALL)
foreach(component server libtvk-reader-dev)
  # The public headers only: the private ones (reader/internal) stay behind.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/reader/include/tvk/reader
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tvk COMPONENT ${component} EXCLUDE_FROM_ALL
    FILES_MATCHING PATTERN "*.h")
  tvk_install_package(tvk-reader tvkReaderTargets
    INSTALL_OPTIONS COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(TvkDebian)
