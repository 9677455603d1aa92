# Install rules and the CMake package for native consumers of the encoder:
#   find_package(tvk-player-native-lib CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE tvk::player-native-lib)
# installs lib/libtvk-player-native-lib.so, include/tvk/{gf,poly,rs_encoder}.h
# and lib/cmake/tvk-player-native-lib/. Included from the root CMakeLists.txt
# after the library target is defined.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_tvk_package tvk-player-native-lib)
set(_tvk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${_tvk_package})

# Consumers see tvk::player-native-lib, both installed and in this build tree.
set_target_properties(tvk-player-native-lib PROPERTIES EXPORT_NAME player-native-lib)
add_library(tvk::player-native-lib ALIAS tvk-player-native-lib)

install(TARGETS tvk-player-native-lib EXPORT tvkPlayerNativeLibTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Only the encoder's headers: the bridge has no native API of its own.
install(FILES
  ${PROJECT_SOURCE_DIR}/rs/include/tvk/gf.h
  ${PROJECT_SOURCE_DIR}/rs/include/tvk/poly.h
  ${PROJECT_SOURCE_DIR}/rs/include/tvk/rs_encoder.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tvk)

install(EXPORT tvkPlayerNativeLibTargets
  FILE ${_tvk_package}Targets.cmake
  NAMESPACE tvk::
  DESTINATION ${_tvk_cmake_dir})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/${_tvk_package}Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/${_tvk_package}Config.cmake
  INSTALL_DESTINATION ${_tvk_cmake_dir})
# The exported names and record layouts are the interface: a new major
# version is the only kind that may change them.
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/${_tvk_package}ConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/${_tvk_package}Config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/${_tvk_package}ConfigVersion.cmake
  DESTINATION ${_tvk_cmake_dir})
