#!/usr/bin/env bash
# Regenerates tests/vectors/tokens.jsonl, the token test vectors: builds tvk-token, the
# library and TokenPrinter (the dev preset), the library once more with the second
# fixture key as its request key (build/vectors-second-key), and runs
# tests/vectors/make_vectors.py, which checks every vector before it writes the file.
#
#   bash scripts/make-token-vectors.sh            keep the library's tokens the file has
#   bash scripts/make-token-vectors.sh --fresh    new tokens from the library as well
#
# Needs python3 with python3-cryptography (bash scripts/provision.sh test). Commit the
# file's diff with the change that explains it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

cmake --preset dev >/dev/null
cmake --build --preset dev --target tvk-token tvk-player-native-lib tvk_bridge_test_jar >/dev/null

second=build/vectors-second-key
cmake -S . -B "$second" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVK_BUILD_TESTS=OFF \
  -DTVK_BUILD_TOOLS=OFF \
  -DTVK_REQUEST_KEY_FILE="$root/tests/fixtures/second_key/second_request_key.public.pem" \
  >/dev/null
cmake --build "$second" --target tvk-player-native-lib >/dev/null

python3 -B tests/vectors/make_vectors.py --root "$root" \
  --tool build/dev/tools/tvk-token/tvk-token \
  --java "$(grep -m1 '^Java_JAVA_EXECUTABLE:' build/dev/CMakeCache.txt | cut -d= -f2-)" \
  --classpath "$(cat build/dev/bridge_classpath.txt)" \
  --demo-library-dir build/dev --second-library-dir "$second" "$@"
git --no-pager diff --stat -- tests/vectors/tokens.jsonl
