#!/usr/bin/env bash
# The shipped library of the host build exports exactly the names of
# cmake/exports.map, needs only libc and imports no heap or C++ runtime function.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target tvk-player-native-lib
bash scripts/check-exports.sh build/release/libtvk-player-native-lib.so cmake/exports.map
