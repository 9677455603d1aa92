#!/usr/bin/env bash
# The README's main command: builds the library into build/demo and shows both
# of its faces, the packet encoder from native code and the player class from
# Java on a real JVM.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tvk_install "${TVK_BASE_PACKAGES[@]}" libgtest-dev junit5
jobs=${TVK_JOBS:-$(nproc)}

cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/demo -j "$jobs" --target tvk-player-native-lib tvk-encoder-demo tvk_demo_jar \
  >/dev/null

echo "== packet encoder (native)"
build/demo/tools/demo/tvk-encoder-demo

echo "== player class (Java, OpenJDK, -Xcheck:jni)"
jars=build/demo/tests/bridge
java -Xcheck:jni -Djava.library.path=build/demo \
  -Dtvk.private.key=tests/fixtures/demo_key/demo_request_key.private.pem \
  -cp "$jars/tvk-demo.jar:$jars/tvk-player.jar:$jars/tvk-android-stubs.jar:$jars/tvk-bridge-tests.jar" \
  net.tonvik.demo.PlayerDemo
