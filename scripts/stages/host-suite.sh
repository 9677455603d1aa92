#!/usr/bin/env bash
# Every test passes in the optimised host build (gcc, RelWithDebInfo): GoogleTest,
# JUnit and CheckJNI on a real JVM, tokens from the real library read back.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset release
