# Cross build for aarch64 (Debian's cross toolchain), every ctest test run
# under qemu-user (the JVM tests on Debian's arm64 OpenJDK, itself under qemu),
# then what Android expects of the shipped .so, checked with readelf.
tvk_install "${TVK_BASE_PACKAGES[@]}" g++-aarch64-linux-gnu qemu-user libgtest-dev junit5 locales

# Target libraries come from Debian multiarch; adding the architecture needs a
# fresh package index.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
  unset TVK_APT_UPDATED
fi
# openjdk:arm64 must match the host's openjdk version (Multi-Arch: same); apt
# upgrades the host's packages to the archive's version when they differ.
tvk_install openjdk-17-jre-headless:arm64 libgtest-dev:arm64 libfec-dev:arm64 libssl-dev:arm64 \
  libbenchmark-dev:arm64

jobs=${TVK_JOBS:-$(nproc)}
build=build/arm64
lib=$build/libtvk-player-native-lib.so

# The toolchain file also points the JVM tests at the arm64 JVM under qemu.
# The benchmarks are built too, so that they keep building for aarch64; they
# are never run here (bash scripts/bench.sh with TVK_BENCH_ARCH=arm64 does).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake -DTVK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# The same export list as every other build. glibc on aarch64 keeps the stack
# protector's canary (__stack_chk_guard) in the dynamic loader, so the loader
# is a needed library here; bionic reads the canary from TLS instead.
NM=aarch64-linux-gnu-nm READELF=aarch64-linux-gnu-readelf \
  bash scripts/check-exports.sh "$lib" cmake/exports.map \
  libc.so.6 libm.so.6 libdl.so.2 ld-linux-aarch64.so.1

# What Android expects of the .so: 16 KB segment alignment (Android 15+),
# RELRO with BIND_NOW, a non-executable stack, a build ID, stack protector and
# fortified libc calls.
tvk_check_android_elf() {
  local so=$1 re=aarch64-linux-gnu-readelf fail=0
  local headers dynamic notes imports
  headers=$($re -lW "$so")
  dynamic=$($re -dW "$so")
  notes=$($re -nW "$so")
  imports=$(aarch64-linux-gnu-nm -D --undefined-only "$so" | awk '{print $NF}' | sed 's/@.*//')

  grep -q 'Machine: *AArch64' <<<"$($re -hW "$so")" || { echo "not an AArch64 object"; fail=1; }
  local aligns
  aligns=$(awk '$1 == "LOAD" {print $NF}' <<<"$headers")
  [ -n "$aligns" ] || { echo "no LOAD segment"; fail=1; }
  local a
  for a in $aligns; do
    # Exactly what -z max-page-size=16384 gives: without the flag aarch64
    # binutils would pick 64 KB, Android's own rule (p_align >= 16 KB) would
    # still hold and the dropped flag would go unnoticed.
    if ((a != 16384)); then
      echo "LOAD segment aligned to $a, not 16 KB"
      fail=1
    fi
  done
  grep -q 'GNU_RELRO' <<<"$headers" || { echo "no GNU_RELRO segment"; fail=1; }
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || { echo "no BIND_NOW"; fail=1; }
  grep -q 'TEXTREL' <<<"$dynamic" && { echo "text relocations"; fail=1; }
  local stack
  stack=$(awk '$1 == "GNU_STACK" {f = ""; for (i = 7; i < NF; i++) f = f $i; print f}' <<<"$headers")
  if [ -z "$stack" ] || [[ $stack == *E* ]]; then
    echo "stack not marked non-executable (GNU_STACK flags: ${stack:-none})"
    fail=1
  fi
  grep -q 'NT_GNU_BUILD_ID' <<<"$notes" || { echo "no build ID note"; fail=1; }
  grep -qx '__stack_chk_fail' <<<"$imports" || { echo "no stack protector (__stack_chk_fail not imported)"; fail=1; }
  local fortified
  fortified=$(grep -E '^__.*_chk$' <<<"$imports" | grep -vx __stack_chk_fail | tr '\n' ' ' || true)
  [ $fail -eq 0 ] && echo "android elf ok: LOAD align $(echo $aligns), RELRO, BIND_NOW, stack $stack," \
    "build ID, stack protector; fortified calls: ${fortified:-none}"
  return $fail
}
tvk_check_android_elf "$lib"

# The library's own objects were compiled with the hardening flags (the
# fortified imports above show _FORTIFY_SOURCE at work only where the compiler
# could not prove a call safe).
tvk_check_library_flags() {
  awk '
    /"command":/ && /-o [^ ]*\/tvk_(rs|bridge)_obj\.dir\// {
      cmd = $0
      n++
      missing = ""
      split("-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Werror=format-security", need, " ")
      for (i in need) if (index(cmd " ", " " need[i] " ") == 0) missing = missing " " need[i]
      if (missing != "") { print "missing" missing ": " cmd; bad++ }
    }
    END {
      printf "hardening flags on %d of %d library objects\n", n - bad, n
      exit (n == 0 || bad > 0)
    }' "$1"
}
tvk_check_library_flags "$build/compile_commands.json"

aarch64-linux-gnu-strip -o "$build/libtvk-player-native-lib.stripped.so" "$lib"
echo "stripped size (aarch64): $(stat -c %s "$build/libtvk-player-native-lib.stripped.so") bytes"
