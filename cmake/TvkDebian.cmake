# The server component as two Debian packages, made by CPack's DEB generator from the
# server build (cmake --workflow --preset deb, into build/server/packages):
#   tvk-token          the programs tvk-token and tvk-packet, their manual pages and
#                      tvk-token's bash completion
#   libtvk-reader-dev  the static token reader library, its headers and CMake package
# Each is a native package of the project's version, with its dependencies computed from
# its programs by dpkg-shlibdeps (dpkg-dev), and the copyright file and changelog of
# packaging/debian in /usr/share/doc/PACKAGE as Debian's policy places them. Included from
# TvkServerInstall.cmake once the components are defined.
set(TVK_DEB_MAINTAINER
    "libtvk-player-native-lib maintainers <maintainers@users.noreply.c-seed-00c4260d.example>"
    CACHE STRING "Maintainer field of the Debian packages, as in packaging/debian/changelog")

# The changelog's newest entry must be this version's: a version raised without an entry
# stops here, not at lintian.
set(_tvk_changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${_tvk_changelog} _tvk_changelog_head LIMIT_COUNT 1)
if(NOT _tvk_changelog_head MATCHES "^[a-z0-9.+-]+ \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins \"${_tvk_changelog_head}\": its newest "
    "entry must be for version ${PROJECT_VERSION}, the project's")
endif()

set(_tvk_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${_tvk_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/debian
  COMMAND ${TVK_GZIP} -9nc ${_tvk_changelog} > ${_tvk_changelog_gz}
  DEPENDS ${_tvk_changelog} VERBATIM)
add_custom_target(tvk_debian_changelog ALL DEPENDS ${_tvk_changelog_gz})

# Only the packages' components hold these: the server component's prefix is not a
# distribution's.
foreach(package tvk-token libtvk-reader-dev)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${_tvk_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tvk-token)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TVK_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tvk-token libtvk-reader-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # NAME_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SOURCE tvk-player-native-lib)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TVK-TOKEN_PACKAGE_NAME tvk-token)
set(CPACK_DEBIAN_TVK-TOKEN_PACKAGE_SECTION utils)
# The first line is the synopsis; CPack indents the rest, "." being an empty line.
set(CPACK_COMPONENT_TVK-TOKEN_DESCRIPTION
  "reader of the player library's request tokens, for its server
tvk-token reads the request tokens that the player library puts into its
requests: with the private half of the request key it decrypts them and shows
the user, content, volume, duration and app they carry, one token at a time or
as a stream on every CPU, with several keys while the key is rotated.
.
tvk-packet computes and checks the check byte of the library's 2-byte packets.")

set(CPACK_DEBIAN_LIBTVK-READER-DEV_PACKAGE_NAME libtvk-reader-dev)
set(CPACK_DEBIAN_LIBTVK-READER-DEV_PACKAGE_SECTION libdevel)
# What a server that links the reader needs besides it: OpenSSL 3's libcrypto to link with,
# as the CMake package finds it.
set(CPACK_DEBIAN_LIBTVK-READER-DEV_PACKAGE_DEPENDS "libssl-dev (>= 3.0)")
set(CPACK_COMPONENT_LIBTVK-READER-DEV_DESCRIPTION
  "static library reading the player library's request tokens
The token reader that tvk-token is built on, for a server of one's own: a
static C++ library (libtvk-reader.a), its headers in /usr/include/tvk/reader
and its CMake package, for find_package(tvk-reader CONFIG) and the target
tvk::reader.")

include(CPack)
