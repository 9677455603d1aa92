# Compiler and linker flags shared by every target. Portable across the host
# compilers, the aarch64 cross toolchain and the Android NDK: nothing here is
# host-only without a guard.

set(TVK_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)
set(TVK_WARNING_FLAGS -Wall -Wextra -Werror -Wshadow -Wconversion -Wno-sign-conversion
    -Werror=format-security)
set(TVK_HARDENING_FLAGS -fstack-protector-strong
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
# 64-bit Arm: BTI landing pads and PAC return-address signing. Both sit in
# the hint space, so cores without them run the code unchanged; Android arm64
# supports both. The objects carry the GNU property note; the linked .so keeps
# it only if every input object has it, start files included. And atomics
# inline (the user identifier's LDAXR/STXR pair, Armv8.0) rather than through
# the compiler runtime's outline helpers, which would bring into the .so a
# constructor that probes the CPU.
set(TVK_TARGET_FLAGS "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  list(APPEND TVK_HARDENING_FLAGS -mbranch-protection=standard)
  list(APPEND TVK_TARGET_FLAGS -mno-outline-atomics)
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

# Tests and tools: warnings as errors, the usual C++ runtime allowed.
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
