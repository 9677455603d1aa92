# tvk_install_package(PACKAGE EXPORT [INSTALL_OPTIONS ...]): installs the CMake
# package PACKAGE for `find_package(PACKAGE CONFIG)`: EXPORT's targets in the
# tvk:: namespace, cmake/PACKAGEConfig.cmake.in configured, and a version
# file that accepts the same major version. INSTALL_OPTIONS go to every
# install() of it (COMPONENT server EXCLUDE_FROM_ALL, say).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_tvk_package_templates ${CMAKE_CURRENT_LIST_DIR})

function(tvk_install_package package export)
  cmake_parse_arguments(ARG "" "" "INSTALL_OPTIONS" ${ARGN})
  set(dir ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  install(EXPORT ${export}
    FILE ${package}Targets.cmake
    NAMESPACE tvk::
    DESTINATION ${dir} ${ARG_INSTALL_OPTIONS})
  configure_package_config_file(
    ${_tvk_package_templates}/${package}Config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake
    INSTALL_DESTINATION ${dir})
  write_basic_package_version_file(
    ${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
    DESTINATION ${dir} ${ARG_INSTALL_OPTIONS})
endfunction()
