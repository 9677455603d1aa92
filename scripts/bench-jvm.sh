#!/usr/bin/env bash
# Builds the shipped library in Release (the bench preset) and runs the JVM
# benchmark (bench/jvm): encryptedParameter, getLicenseHash and getLink beside
# Java making the same host calls, as a table of medians and ratios. Not part
# of the test suite. Provisions what it needs (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/provision.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench-jvm
