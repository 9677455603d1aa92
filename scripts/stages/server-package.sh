#!/usr/bin/env bash
# The server's Debian packages as an operator gets them. Made by the one command the docs
# give (cmake --workflow --preset deb); lintian finds no error and no warning in them; then
# they are unpacked with dpkg-deb into a throwaway root, and there alone: the files each
# package must hold, the hardening of the programs and archive as packed (stripped),
# --version against the packages' version, both manual pages lint clean (mandoc, groff)
# and render (man -l), the completion completes, every test vector reads as it must, and
# tests/consumer/server builds and runs against the unpacked headers, library and CMake
# package. No network; nothing installed outside the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
packages=build/server/packages
rm -rf "$packages"

# The command that docs/request-tokens.md gives the operator.
grep -qx '\$ cmake --workflow --preset deb' docs/request-tokens.md || {
  echo "docs/request-tokens.md no longer makes the packages with cmake --workflow --preset deb"
  exit 1
}
cmake --workflow --preset deb >/dev/null
version=$(sed -n 's/^project(tvk-player-native-lib VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
tools_deb=$packages/tvk-token_${version}_${arch}.deb
dev_deb=$packages/libtvk-reader-dev_${version}_${arch}.deb
for deb in "$tools_deb" "$dev_deb"; do
  echo "$deb:"
  dpkg-deb -f "$deb" Package Version Depends | sed 's/^/  /'
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print "    " $6}'
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || {
    echo "$deb: version $(dpkg-deb -f "$deb" Version), not the project's $version"
    exit 1
  }
done

# Info tags (the compiler's .comment section, which CPack's strip leaves) are shown, not
# failed on.
lintian --display-info "$tools_deb" "$dev_deb" 2>&1 |
  grep -v '^running with root privileges' || true
lintian --fail-on error,warning "$tools_deb" "$dev_deb" >/dev/null 2>&1 || {
  echo "lintian: errors or warnings (above)"
  exit 1
}
echo "lintian: no error, no warning"

mkdir -p "$root"
dpkg-deb -x "$tools_deb" "$root"
dpkg-deb -x "$dev_deb" "$root"
missing=0
for file in usr/bin/tvk-token usr/bin/tvk-packet usr/share/man/man1/tvk-token.1.gz \
  usr/share/man/man1/tvk-packet.1.gz usr/share/bash-completion/completions/tvk-token \
  usr/share/doc/tvk-token/copyright usr/share/doc/tvk-token/changelog.gz \
  usr/lib/libtvk-reader.a usr/include/tvk/reader/shared_reader.h \
  usr/lib/cmake/tvk-reader/tvk-readerConfig.cmake \
  usr/share/doc/libtvk-reader-dev/copyright usr/share/doc/libtvk-reader-dev/changelog.gz; do
  [ -f "$root/$file" ] || { echo "not in the packages: /$file"; missing=1; }
done
[ $missing -eq 0 ]

# Stripped as packed, the programs and the archive keep the server's hardening.
bash scripts/check-server-elf.sh "$root/usr/bin/tvk-token" "$root/usr/bin/tvk-packet" \
  "$root/usr/lib/libtvk-reader.a"

for tool in tvk-token tvk-packet; do
  shown=$("$root/usr/bin/$tool" --version)
  [ "$shown" = "$tool $version" ] || { echo "$tool --version: \"$shown\", not \"$tool $version\""; exit 1; }
  echo "$tool --version: $shown"
done

for page in "$root"/usr/share/man/man1/*.1.gz; do
  mandoc -T lint -W warning,stop "$page"
  zcat "$page" | groff -ww -z -mandoc
  rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings")
  if [ -s "$work/man-warnings" ]; then cat "$work/man-warnings"; exit 1; fi
  name=$(basename "$page" .1.gz)
  grep -q "^NAME" <<<"$rendered" && grep -q "^SEE ALSO" <<<"$rendered" || {
    echo "man -l $page renders no NAME or SEE ALSO"
    exit 1
  }
  echo "man page $name: lint clean, $(wc -l <<<"$rendered") lines rendered"
done

# The completion as bash-completion loads it, where that is installed.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  completed=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    offer() {
      COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
      COMPREPLY=()
      _tvk_token tvk-token
      echo "${COMPREPLY[*]}"
    }
    offer tvk-token st; offer tvk-token stream --j; offer tvk-token read --
    offer tvk-token key-id --' \
    _ "$root/usr/share/bash-completion/completions/tvk-token")
  expected=$'stream\n--jobs --json\n--key --now --json --help\n--help'
  [ "$completed" = "$expected" ] || { echo "completion gave:"; echo "$completed"; exit 1; }
  echo "completion: commands and each command's options"
fi

python3 tests/vectors/check_vectors.py --vectors tests/vectors/tokens.jsonl --root "$PWD" \
  --tool "$root/usr/bin/tvk-token"

# The consumer finds the package in the unpacked root alone; OpenSSL is the system's.
cmake -S tests/consumer/server -B "$work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
grep -q "tvk-reader_DIR:PATH=$root/usr/lib/cmake/tvk-reader" "$work/consumer/CMakeCache.txt"
cmake --build "$work/consumer" >/dev/null
ctest --test-dir "$work/consumer" --output-on-failure
