#!/usr/bin/env bash
# The installed package as a native consumer sees it: the library built alone
# (package preset), installed to a scratch prefix, then the standalone project
# tests/consumer/project configured, built and run against that prefix only.
set -euo pipefail
cd "$(dirname "$0")/../.."
prefix=$PWD/build/package-prefix
app_build=build/consumer-app
rm -rf "$prefix" "$app_build"

cmake --preset package >/dev/null
cmake --build --preset package
cmake --install build/package --prefix "$prefix" >/dev/null
echo "installed:"
(cd "$prefix" && find . -type f -o -type l | sort | sed 's|^\./|  |')

cmake -S tests/consumer/project -B "$app_build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$app_build"
ctest --test-dir "$app_build" --output-on-failure
