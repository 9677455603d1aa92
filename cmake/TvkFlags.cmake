# Compiler and linker flags shared by every target. Portable across the host
# compilers, the aarch64 cross toolchain and the Android NDK: nothing here is
# host-only without a guard.

set(TVK_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)
set(TVK_WARNING_FLAGS -Wall -Wextra -Werror -Wshadow -Wconversion -Wno-sign-conversion
    -Werror=format-security)
# FORTIFY at `level` (in `out`). It needs optimisation, hence not in Debug; -U first, so
# that a toolchain that defines it already (Ubuntu's gcc does) gets no redefinition, an
# error under -Werror.
function(_tvk_fortify level out)
  set(${out} "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${level}>"
      PARENT_SCOPE)
endfunction()
# 64-bit Arm: BTI landing pads and PAC return-address signing. Both sit in
# the hint space, so cores without them run the code unchanged; Android arm64
# supports both. The objects carry the GNU property note; the linked .so keeps
# it only if every input object has it, start files included. And atomics
# inline (the user identifier's LDAXR/STXR pair, Armv8.0) rather than through
# the compiler runtime's outline helpers, which would bring into the .so a
# constructor that probes the CPU.
set(TVK_TARGET_FLAGS "")
set(TVK_PROTECTOR_FLAGS -fstack-protector-strong)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  list(APPEND TVK_PROTECTOR_FLAGS -mbranch-protection=standard)
  list(APPEND TVK_TARGET_FLAGS -mno-outline-atomics)
endif()
_tvk_fortify(2 _fortify)
set(TVK_HARDENING_FLAGS ${TVK_PROTECTOR_FLAGS} "${_fortify}")
set(TVK_SERVER_HARDENING_FLAGS ${TVK_PROTECTOR_FLAGS})

# The server code (reader, tools) has the same hardening, at FORTIFY level 3 where the
# compiler and C library give it (GCC 12 or clang 9, glibc 2.34: sizes known only at run
# time are checked too; an older pair takes 3 as 2), and no FORTIFY under a sanitizer:
# most __*_chk functions (__memcpy_chk, __read_chk, ...) are not intercepted, so ASan and
# TSan would miss the accesses made through them. Its programs are linked as PIE, whose
# flags CMake passes only once the check below has run.
if(TVK_BUILD_TOOLS)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  include(CheckCXXSourceCompiles)
  include(CMakePushCheckState)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles([[
#include <cstring>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
#error FORTIFY level 3 is taken as a lower one
#endif
int main() { return 0; }
]] TVK_HAVE_FORTIFY_SOURCE_3)
  cmake_pop_check_state()
  if(TVK_HAVE_FORTIFY_SOURCE_3)
    set(TVK_SERVER_FORTIFY_LEVEL 3)
  else()
    set(TVK_SERVER_FORTIFY_LEVEL 2)
  endif()
  if(NOT TVK_SANITIZE)
    _tvk_fortify(${TVK_SERVER_FORTIFY_LEVEL} _fortify)
    list(APPEND TVK_SERVER_HARDENING_FLAGS "${_fortify}")
  endif()
endif()

if(TVK_SANITIZE)
  add_compile_options(-fsanitize=${TVK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TVK_SANITIZE})
endif()

# Library code: no exceptions, no RTTI, warnings as errors, hardened.
function(tvk_library_flags target)
  target_compile_options(${target} PRIVATE
    ${TVK_WARNING_FLAGS} ${TVK_HARDENING_FLAGS} ${TVK_TARGET_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:${TVK_CXX_FLAGS}>)
endfunction()

# Server code, what a server runs or links (the reader, the tools): the library's
# warnings and hardening with the C++ runtime; a program linked as PIE with full RELRO
# (BIND_NOW) and a non-executable stack.
function(tvk_server_flags target)
  target_compile_options(${target} PRIVATE ${TVK_WARNING_FLAGS} ${TVK_SERVER_HARDENING_FLAGS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
  endif()
endfunction()

# Tests and benchmarks: warnings as errors, the usual C++ runtime allowed.
function(tvk_program_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The shipped shared library: one export list, linked as C so that no C++
# runtime is pulled in, RELRO/BIND_NOW, no executable stack, a build ID and
# 16 KB segment alignment (Android 15+).
function(tvk_shared_library_flags target map)
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${map}
    -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,--build-id
    -Wl,-z,max-page-size=16384)
  if(NOT TVK_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()
