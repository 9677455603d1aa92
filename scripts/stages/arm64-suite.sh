#!/usr/bin/env bash
# Every test passes in the aarch64 cross build, run under qemu-user: plain char
# is unsigned there. The JVM tests load the aarch64 library into Debian's arm64
# OpenJDK, itself under qemu, with -Xcheck:jni.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset arm64
