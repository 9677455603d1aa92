# Install rules and the CMake package for native consumers of the encoder:
#   find_package(tvk-player-native-lib REQUIRED CONFIG)
#   target_link_libraries(app PRIVATE tvk-player-native-lib::tvk-player-native-lib)
# the target's name in the Prefab package of the Android module too; the
# package's config file makes it an alias of the exported tvk::player-native-lib,
# the earlier name, which stays.
# installs lib/libtvk-player-native-lib.so, include/tvk/{gf,poly,rs_encoder}.h
# and lib/cmake/tvk-player-native-lib/. Included from the root CMakeLists.txt
# after the library target is defined.
include(TvkPackage)

# Consumers see both names, installed and in this build tree.
set_target_properties(tvk-player-native-lib PROPERTIES EXPORT_NAME player-native-lib)
add_library(tvk::player-native-lib ALIAS tvk-player-native-lib)
add_library(tvk-player-native-lib::tvk-player-native-lib ALIAS tvk-player-native-lib)

install(TARGETS tvk-player-native-lib EXPORT tvkPlayerNativeLibTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Only the encoder's headers: the bridge has no native API of its own.
set(_tvk_public_headers tvk/gf.h tvk/poly.h tvk/rs_encoder.h)
list(TRANSFORM _tvk_public_headers PREPEND ${PROJECT_SOURCE_DIR}/rs/include/ OUTPUT_VARIABLE _files)
install(FILES ${_files} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tvk)
# The Android module's Prefab package publishes rs/include whole
# (android/build.gradle), so it must hold these headers and nothing else.
file(GLOB_RECURSE _found RELATIVE ${PROJECT_SOURCE_DIR}/rs/include ${PROJECT_SOURCE_DIR}/rs/include/*)
list(SORT _found)
if(NOT _found STREQUAL "${_tvk_public_headers}")
  message(FATAL_ERROR "rs/include holds ${_found}, not the installed headers alone "
    "(${_tvk_public_headers}): the Prefab package would publish the difference; private "
    "headers belong in rs/internal")
endif()

# The exported names and record layouts are the interface: a new major
# version is the only kind that may change them.
tvk_install_package(tvk-player-native-lib tvkPlayerNativeLibTargets)
