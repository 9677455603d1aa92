#!/usr/bin/env bash
# The installed server component read as a distribution's hardening check reads it
# (scripts/check-server-elf.sh): the checker first shows on programs of its own that it
# fails on each missing property, then the host libraries and tools are built without
# tests (server preset), installed with --component server to a scratch prefix, and its
# programs and archives checked: PIE, full RELRO, NX, stack protector, FORTIFY.
set -euo pipefail
cd "$(dirname "$0")/../.."
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

bash scripts/check-server-elf.sh --self-test

cmake --preset server >/dev/null
cmake --build --preset server
cmake --install build/server --prefix "$prefix" --component server >/dev/null
cd "$prefix"
shopt -s nullglob
archives=(lib/*.a)
bash "$OLDPWD/scripts/check-server-elf.sh" bin/tvk-token bin/tvk-packet "${archives[@]}"
