#!/usr/bin/env bash
# The installed packages as their consumers see them. The library built alone (package
# preset), installed to a scratch prefix, then the standalone project tests/consumer/project
# (its first lines the app's CMakeLists.txt of docs/android.md, checked first) configured,
# built and run against that prefix only. The package preset is a build meant
# to ship: like a team's, it gets a request key of its own, made here. Then the server
# component: the host libraries and tools built without tests (server preset), installed
# with --component server to a prefix of its own, and tests/consumer/server built and run
# against that prefix only; a plain install of that build must give exactly the files of
# the library's package.
set -euo pipefail
cd "$(dirname "$0")/../.."
prefix=$PWD/build/package-prefix
app_build=build/consumer-app
key=$PWD/build/package-key
server_prefix=$PWD/build/server-prefix
plain_prefix=$PWD/build/server-plain-prefix
server_build=build/consumer-server
rm -rf "$prefix" "$app_build" "$key" "$server_prefix" "$plain_prefix" "$server_build"
mkdir -p "$key"

files() { (cd "$1" && find . -type f -o -type l | sort | sed 's|^\./|  |'); }

# The app's CMakeLists.txt that docs/android.md shows is the consumer project's, up to the
# line where the project's host-only part begins.
doc_snippet=$(awk '/^<!-- the app.s CMakeLists.txt: /{m = 1; next}
  m && /^```cmake$/{on = 1; next} on && /^```$/{exit} on' docs/android.md)
project_head=$(sed '/^# End of the app.s file as docs\/android.md shows it/,$d' \
  tests/consumer/project/CMakeLists.txt)
if [ -z "$doc_snippet" ] || [ "$doc_snippet" != "$project_head" ]; then
  echo "docs/android.md's app CMakeLists.txt and tests/consumer/project/CMakeLists.txt differ:"
  diff <(echo "$doc_snippet") <(echo "$project_head") || true
  exit 1
fi
echo "docs/android.md's app CMakeLists.txt is tests/consumer/project's"

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$key/private.pem" 2>/dev/null
openssl pkey -in "$key/private.pem" -pubout -out "$key/public.pem"
cmake --preset package -DTVK_REQUEST_KEY_FILE="$key/public.pem" >/dev/null
cmake --build --preset package
cmake --install build/package --prefix "$prefix" >/dev/null
echo "installed:"
files "$prefix"

cmake -S tests/consumer/project -B "$app_build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$app_build"
ctest --test-dir "$app_build" --output-on-failure

cmake --preset server >/dev/null
cmake --build --preset server
cmake --install build/server --prefix "$server_prefix" --component server >/dev/null
echo "installed, component server:"
files "$server_prefix"
cmake --install build/server --prefix "$plain_prefix" >/dev/null
if ! diff <(files "$prefix") <(files "$plain_prefix"); then
  echo "a plain install of the server build differs from the library's package (above)"
  exit 1
fi

cmake -S tests/consumer/server -B "$server_build" -G Ninja -DCMAKE_PREFIX_PATH="$server_prefix" >/dev/null
cmake --build "$server_build"
ctest --test-dir "$server_build" --output-on-failure
