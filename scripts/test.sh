#!/usr/bin/env bash
# The whole test suite, as CI runs it: provisions the machine (as root, see
# scripts/provision.sh), then runs every stage of scripts/stages in order and
# fails if any fails. Each stage also runs alone on a provisioned machine:
#   bash scripts/stages/sanitizers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/provision.sh test

stages=(
  host-suite        # every test passes: gcc, RelWithDebInfo, JVM tests included
  exports           # the shipped .so exports exactly cmake/exports.map, needs only libc
  stack-frames      # the JNI entry points have fixed stack frames under 32 KB
  sanitizers        # every test but the JVM ones is clean under ASan and UBSan (clang)
  thread-sanitizer  # the concurrent parts (tests labelled tsan) are clean under TSan (clang)
  fuzz-encoder      # the encoder's fuzzer: committed inputs, then a timed run
  fuzz-reader       # the token reader's fuzzer: committed inputs, then a timed run
  fuzz-request      # the fuzzer of a decrypted token's fields, renderings and text line
  fuzz-lines        # the stream's line framing's fuzzer
  format-and-tidy   # .clang-format layout and clang-tidy findings: none
  arm64-suite       # every test passes on aarch64 under qemu-user, JVM tests included
  android-elf       # the aarch64 .so has what Android expects of an ELF file
  consumer-package  # the installed CMake packages (library, server) serve find_package consumers
  server-elf        # the installed server programs and archive: PIE, full RELRO, NX, guarded, fortified
  server-package    # the server's Debian packages: lintian clean, and working unpacked in a scratch root
)
failed=()
for name in "${stages[@]}"; do
  echo "=== stage $name"
  start=$SECONDS
  if bash "scripts/stages/$name.sh"; then
    echo "=== stage $name passed ($((SECONDS - start)) s)"
  else
    echo "=== stage $name FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
done

echo "stages: $((${#stages[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed stages: ${failed[*]}"
  exit 1
fi
