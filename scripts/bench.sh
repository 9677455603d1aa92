#!/usr/bin/env bash
# Builds the benchmarks in Release (build/bench) and runs every one of them.
# Not part of the test suite. Extra arguments go to each benchmark, e.g.
#   bash scripts/bench.sh --benchmark_repetitions=3
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tvk_install build-essential cmake ninja-build libbenchmark-dev libfec-dev
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTVK_BUILD_BENCHMARKS=ON -DTVK_BUILD_TESTS=OFF -DTVK_BUILD_BRIDGE=OFF >/dev/null
benches=()
for source in bench/*_bench.cpp; do benches+=("$(basename "$source" .cpp)"); done
cmake --build build/bench -j "${TVK_JOBS:-$(nproc)}" --target "${benches[@]}"
for bench in "${benches[@]}"; do
  echo "=== $bench"
  "build/bench/bench/$bench" "$@"
done
