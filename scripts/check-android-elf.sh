#!/usr/bin/env bash
# check-android-elf.sh LIB.so [compile_commands.json]
# Fails unless the aarch64 library has what Android expects of a .so: 16 KB
# LOAD alignment (Android 15+), RELRO with BIND_NOW, no text relocations, a
# non-executable stack, a GNU build ID, a stack protector and no outline
# atomics helper; with the build's
# compile_commands.json, also that every library object was compiled with the
# hardening flags. READELF and NM name the tools (default: the aarch64 cross
# binutils; the NDK's llvm-readelf and llvm-nm serve as well).
set -euo pipefail
so=$1 commands=${2:-}
re=${READELF:-aarch64-linux-gnu-readelf}
nm_tool=${NM:-aarch64-linux-gnu-nm}
fail=0
headers=$($re -lW "$so")
dynamic=$($re -dW "$so")
notes=$($re -nW "$so")
imports=$($nm_tool -D --undefined-only "$so" | awk '{print $NF}' | sed 's/@.*//')

grep -q 'Machine: *AArch64' <<<"$($re -hW "$so")" || { echo "not an AArch64 object"; fail=1; }
aligns=$(awk '$1 == "LOAD" {print $NF}' <<<"$headers")
[ -n "$aligns" ] || { echo "no LOAD segment"; fail=1; }
for a in $aligns; do
  # Exactly what -z max-page-size=16384 gives: without the flag aarch64
  # binutils would pick 64 KB, Android's own rule (p_align >= 16 KB) would
  # still hold and the dropped flag would go unnoticed.
  if ((a != 16384)); then
    echo "LOAD segment aligned to $a, not 16 KB"
    fail=1
  fi
done
grep -q 'GNU_RELRO' <<<"$headers" || { echo "no GNU_RELRO segment"; fail=1; }
grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || { echo "no BIND_NOW"; fail=1; }
if grep -q 'TEXTREL' <<<"$dynamic"; then echo "text relocations"; fail=1; fi
stack=$(awk '$1 == "GNU_STACK" {f = ""; for (i = 7; i < NF; i++) f = f $i; print f}' <<<"$headers")
if [ -z "$stack" ] || [[ $stack == *E* ]]; then
  echo "stack not marked non-executable (GNU_STACK flags: ${stack:-none})"
  fail=1
fi
grep -q 'NT_GNU_BUILD_ID' <<<"$notes" || { echo "no build ID note"; fail=1; }
grep -qx '__stack_chk_fail' <<<"$imports" || { echo "no stack protector (__stack_chk_fail not imported)"; fail=1; }
# Atomics inline (-mno-outline-atomics): none of the compiler runtime's outline
# helpers, whose CPU probe would run as a constructor of the library.
outline=$($nm_tool "$so" 2>/dev/null | awk '{print $NF}' |
  grep -E '^__aarch64_((cas|swp|ldadd|ldclr|ldeor|ldset)[0-9]+_|have_lse_atomics)' | sort -u || true)
[ -z "$outline" ] || { echo "outline atomics helpers in the library:" $outline; fail=1; }
fortified=$(grep -E '^__.*_chk$' <<<"$imports" | grep -vx __stack_chk_fail | tr '\n' ' ' || true)
[ $fail -eq 0 ] && echo "android elf ok: LOAD align $(echo $aligns), RELRO, BIND_NOW, stack $stack," \
  "build ID, stack protector, atomics inline; fortified calls: ${fortified:-none}"

# The library's own objects were compiled with the hardening flags (the
# fortified imports above show _FORTIFY_SOURCE at work only where the compiler
# could not prove a call safe).
if [ -n "$commands" ]; then
  awk '
    /"command":/ && /-o [^ ]*\/tvk_(rs|bridge)_obj\.dir\// {
      cmd = $0
      n++
      missing = ""
      split("-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Werror=format-security -mbranch-protection=standard", need, " ")
      for (i in need) if (index(cmd " ", " " need[i] " ") == 0) missing = missing " " need[i]
      if (missing != "") { print "missing" missing ": " cmd; bad++ }
    }
    END {
      printf "hardening flags on %d of %d library objects\n", n - bad, n
      exit (n == 0 || bad > 0)
    }' "$commands" || fail=1
fi
exit $fail
