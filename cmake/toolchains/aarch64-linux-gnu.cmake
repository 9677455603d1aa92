# Cross build for 64-bit Arm Linux with Debian's cross toolchain
# (g++-aarch64-linux-gnu), run under qemu-user:
#   cmake --preset arm64     (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake)
#
# Libraries for the target come from two places: the cross toolchain's own
# tree (/usr/aarch64-linux-gnu) and Debian multiarch packages (pkg:arm64,
# installed under /usr/lib/aarch64-linux-gnu, headers shared in /usr/include).
# Programs are always the host's. Not for Android: use the NDK's toolchain file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(_tvk_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_tvk_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_tvk_triple}-g++)
find_program(CMAKE_AR ${_tvk_triple}-ar)
find_program(CMAKE_RANLIB ${_tvk_triple}-ranlib)
find_program(CMAKE_STRIP ${_tvk_triple}-strip)
find_program(CMAKE_NM ${_tvk_triple}-nm)
find_program(CMAKE_OBJCOPY ${_tvk_triple}-objcopy)
find_program(CMAKE_READELF ${_tvk_triple}-readelf)

# "/" is searched with CMAKE_LIBRARY_ARCHITECTURE, so multiarch arm64
# packages are found while the host's x86_64 libraries are not.
set(CMAKE_FIND_ROOT_PATH /usr/${_tvk_triple} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (FindOpenSSL, FindPkgConfig) reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${_tvk_triple}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Test programs (and gtest_discover_tests at build time) run through qemu.
# -L names the tree whose dynamic loader runs the program, and that loader
# must come from the same glibc build as the libc it then loads. The loader
# reads the host's /etc/ld.so.cache, which lists Debian's multiarch arm64 libc
# once libc6:arm64 is installed (it comes with openjdk-17-jre-headless:arm64):
# then the multiarch tree, "/", is the only consistent choice. A cross
# toolchain's loader with the multiarch libc leaves the arm64 JVM spinning at
# start-up. Without libc6:arm64 the cross toolchain's own tree serves.
# The CPU is a baseline Armv8.0 core (Cortex-A53): qemu's default model runs
# instructions that such a core lacks (LSE atomics, for one), so code that
# used them would pass here and crash on a phone.
# Without qemu-user (TVK_QEMU_AARCH64 not found, or pointed at a file that is
# not there) no emulator is set, and the test suite stands one skipped test in
# for all (tests/CMakeLists.txt).
find_program(TVK_QEMU_AARCH64 qemu-aarch64 DOC "qemu-user's aarch64 emulator for the tests")
if(TVK_QEMU_AARCH64 AND EXISTS "${TVK_QEMU_AARCH64}")
  if(EXISTS /lib/ld-linux-aarch64.so.1)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TVK_QEMU_AARCH64};-cpu;cortex-a53;-L;/")
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TVK_QEMU_AARCH64};-cpu;cortex-a53;-L;/usr/${_tvk_triple}")
  endif()
endif()

# JVM tests: with Debian's arm64 OpenJDK installed, "java" is that JVM under
# qemu and a program that embeds a JVM links its libjvm. javac and jar stay
# the host's (FindJava looks them up on their own). Either can be overridden
# with -D on the first configure.
set(_tvk_arm64_jdk /usr/lib/jvm/java-17-openjdk-arm64)
if(EXISTS ${_tvk_arm64_jdk}/bin/java)
  set(Java_JAVA_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64-java
    CACHE FILEPATH "java launcher for the JVM tests")
  set(JAVA_JVM_LIBRARY ${_tvk_arm64_jdk}/lib/server/libjvm.so
    CACHE FILEPATH "libjvm for programs that embed a JVM")
endif()
