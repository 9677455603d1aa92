#!/usr/bin/env bash
# The README's first command: provisions what the demo needs (as root), builds
# the library, tvk-token and the demos (the demo preset, build/demo) and shows
# both faces of the library: the packet encoder from native code, then the
# player class from Java on a real JVM, whose request token tvk-token reads
# back with the demo key pair's private half.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/provision.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo >/dev/null

echo "== packet encoder (native)"
build/demo/tools/demo/tvk-encoder-demo

echo "== player class (Java, OpenJDK, -Xcheck:jni)"
classpath=$(cat build/demo/demo_classpath.txt)
output=$(java -Xcheck:jni -Djava.library.path=build/demo -cp "$classpath" net.tonvik.demo.PlayerDemo)
echo "$output"

echo "== the request token read back (tvk-token, demo private key)"
token=$(sed -n 's/^request token: //p' <<<"$output")
# A private key is kept where only its owner reads it; a checkout leaves the fixture
# readable by all, which tvk-token would warn of.
key=build/demo/demo_request_key.private.pem
install -m 600 tests/fixtures/demo_key/demo_request_key.private.pem "$key"
build/demo/tools/tvk-token/tvk-token read --key "$key" "$token"
