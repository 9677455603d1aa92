# Install rules and the CMake package for a server that reads request tokens, apart from
# what the app's library installs (TvkInstall.cmake):
#   cmake --install BUILD --component server [--prefix DIR]
# installs bin/tvk-token, bin/tvk-packet, lib/libtvk-reader.a with include/tvk/reader/ and
# lib/cmake/tvk-reader/, for
#   find_package(tvk-reader CONFIG REQUIRED)
#   target_link_libraries(server PRIVATE tvk::reader)
# A plain `cmake --install BUILD` leaves all of it out (EXCLUDE_FROM_ALL), so it installs
# what it always did. The reader is a static library: its interface is C++ (std::string,
# std::mutex in its types), with no ABI kept from one build to the next, so a server links
# the code its headers describe; OpenSSL's libcrypto stays a shared library of the system.
# Included from the root CMakeLists.txt once the tools are defined.
include(TvkPackage)

set_target_properties(tvk_reader PROPERTIES EXPORT_NAME reader OUTPUT_NAME tvk-reader)
add_library(tvk::reader ALIAS tvk_reader)

install(TARGETS tvk_reader EXPORT tvkReaderTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT server EXCLUDE_FROM_ALL)
install(TARGETS tvk-token tvk-packet
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server EXCLUDE_FROM_ALL)
# The public headers only: the private ones (reader/internal) stay behind.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/reader/include/tvk/reader
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tvk COMPONENT server EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.h")

tvk_install_package(tvk-reader tvkReaderTargets INSTALL_OPTIONS COMPONENT server EXCLUDE_FROM_ALL)
