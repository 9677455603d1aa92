#!/usr/bin/env bash
# Builds the benchmarks in Release (the bench preset, build/bench) and runs
# every one of them. Not part of the test suite. Provisions what it needs
# (as root). Extra arguments go to each benchmark, e.g.
#   bash scripts/bench.sh --benchmark_repetitions=3
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/provision.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench
while read -r bench; do
  echo "=== $(basename "$bench")"
  "$bench" "$@"
done <build/bench/benchmarks.txt
