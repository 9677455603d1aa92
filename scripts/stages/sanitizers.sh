#!/usr/bin/env bash
# The suite built with clang under AddressSanitizer and UBSan passes with no
# report. Tests that start a JVM (label jvm) are left to the host suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset asan
