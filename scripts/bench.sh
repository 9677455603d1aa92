#!/usr/bin/env bash
# Builds the benchmarks in Release (the bench preset, build/bench) and runs
# every one of them (bench/CMakeLists.txt lists them). Not part of the test
# suite. Provisions what it needs (as root).
#   encoder_bench        every encoder path beside libfec; ends with one table
#                        of the medians and their ratios
#   decoder_bench        checking packets (valid, one and two wrong nibbles)
#                        and longer codes, beside encoding
#   token_stream_bench   tvk-token stream against the machine's RSA limit,
#                        refused lines beside valid ones, a key rotation beside
#                        one key, and the peak memory at up to 1024 jobs
# Extra arguments go to each benchmark, e.g.
#   bash scripts/bench.sh --benchmark_repetitions=3
# With TVK_BENCH_ARCH=arm64 they are cross-built for aarch64 (the bench-arm64
# preset, build/bench-arm64) and run under qemu-user on the baseline core of
# the arm64 tests, whose timings are only a sanity check.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=bench
run=()
if [ "${TVK_BENCH_ARCH:-}" = arm64 ]; then
  preset=bench-arm64
  run=(qemu-aarch64 -cpu cortex-a53 -L /)  # the multiarch tree libbenchmark:arm64 comes from
  # qemu does about 125 RSA operations a second a core: a few hundred tokens.
  export TVK_BENCH_TOKENS=${TVK_BENCH_TOKENS:-500}
fi
bash scripts/provision.sh "$preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
while read -r bench; do
  echo "=== $(basename "$bench")"
  "${run[@]}" "$bench" "$@"
done <"build/$preset/benchmarks.txt"
