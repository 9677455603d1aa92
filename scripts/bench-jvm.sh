#!/usr/bin/env bash
# Builds the shipped library in Release with the bridge's test jars and runs
# the JVM benchmark (bench/jvm): encryptedParameter, getLicenseHash and
# getLink beside Java making the same host calls, as a table of medians and
# ratios. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tvk_install "${TVK_BASE_PACKAGES[@]}" libbenchmark-dev libfec-dev libgtest-dev junit5
cmake -S . -B build/bench-jvm -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTVK_BUILD_BENCHMARKS=ON -DTVK_BUILD_TOOLS=OFF >/dev/null
cmake --build build/bench-jvm -j "$TVK_JOBS" --target jvm_bench
