#!/usr/bin/env bash
# The aarch64 library has what Android expects of a .so: the one export list,
# 16 KB segment alignment, RELRO with BIND_NOW, a non-executable stack, a build
# ID, a stack protector, every library object built with the hardening flags,
# and branch protection (BTI, PAC) on the library's objects.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/arm64
lib=$build/libtvk-player-native-lib.so
cmake --preset arm64 >/dev/null
cmake --build --preset arm64 --target tvk-player-native-lib

# glibc on aarch64 keeps the stack protector's canary (__stack_chk_guard) in
# the dynamic loader, so the loader is a needed library here; bionic reads the
# canary from TLS instead.
NM=aarch64-linux-gnu-nm READELF=aarch64-linux-gnu-readelf \
  bash scripts/check-exports.sh "$lib" cmake/exports.map \
  libc.so.6 libm.so.6 libdl.so.2 ld-linux-aarch64.so.1
NM=aarch64-linux-gnu-nm READELF=aarch64-linux-gnu-readelf \
  bash scripts/check-android-elf.sh "$lib" "$build/compile_commands.json"
READELF=aarch64-linux-gnu-readelf bash scripts/check-branch-protection.sh "$build" "$lib"

aarch64-linux-gnu-strip -o "$build/libtvk-player-native-lib.stripped.so" "$lib"
echo "stripped size (aarch64): $(stat -c %s "$build/libtvk-player-native-lib.stripped.so") bytes"
