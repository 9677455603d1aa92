#!/usr/bin/env bash
# Builds the benchmarks in Release (build/bench) and runs every one of them;
# encoder_bench ends with its table beside libfec. Not part of the test suite.
# Extra arguments go to each benchmark, e.g.
#   bash scripts/bench.sh --benchmark_repetitions=3
# With TVK_BENCH_ARCH=arm64 they are cross-built for aarch64 (build/bench-arm64)
# and run under qemu-user, whose timings are only a sanity check.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
build=build/bench
cross=()
run=()
if [ "${TVK_BENCH_ARCH:-}" = arm64 ]; then
  tvk_install build-essential cmake ninja-build g++-aarch64-linux-gnu qemu-user
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
    unset TVK_APT_UPDATED
  fi
  tvk_install libbenchmark-dev:arm64 libfec-dev:arm64 libssl-dev:arm64  # the reader needs OpenSSL
  build=build/bench-arm64
  cross=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake)
  run=(qemu-aarch64 -L /)  # the multiarch tree that libbenchmark:arm64 comes from
else
  tvk_install build-essential cmake ninja-build libbenchmark-dev libfec-dev
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${cross[@]}" \
  -DTVK_BUILD_BENCHMARKS=ON -DTVK_BUILD_TESTS=OFF -DTVK_BUILD_BRIDGE=OFF >/dev/null
benches=()
for source in bench/*_bench.cpp; do benches+=("$(basename "$source" .cpp)"); done
cmake --build "$build" -j "${TVK_JOBS:-$(nproc)}" --target "${benches[@]}"
for bench in "${benches[@]}"; do
  echo "=== $bench"
  "${run[@]}" "$build/bench/$bench" "$@"
done
