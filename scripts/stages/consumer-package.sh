#!/usr/bin/env bash
# The installed package as a native consumer sees it: the library built alone
# (package preset), installed to a scratch prefix, then the standalone project
# tests/consumer/project configured, built and run against that prefix only.
# The package preset is a build meant to ship: like a team's, it gets a request
# key of its own, made here.
set -euo pipefail
cd "$(dirname "$0")/../.."
prefix=$PWD/build/package-prefix
app_build=build/consumer-app
key=$PWD/build/package-key
rm -rf "$prefix" "$app_build" "$key"
mkdir -p "$key"

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$key/private.pem" 2>/dev/null
openssl pkey -in "$key/private.pem" -pubout -out "$key/public.pem"
cmake --preset package -DTVK_REQUEST_KEY_FILE="$key/public.pem" >/dev/null
cmake --build --preset package
cmake --install build/package --prefix "$prefix" >/dev/null
echo "installed:"
(cd "$prefix" && find . -type f -o -type l | sort | sed 's|^\./|  |')

cmake -S tests/consumer/project -B "$app_build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$app_build"
ctest --test-dir "$app_build" --output-on-failure
