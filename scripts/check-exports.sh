#!/usr/bin/env bash
# check-exports.sh LIB.so MAP [NEEDED_ALLOWED...]
# Fails unless the library exports exactly the names in the version script,
# needs nothing beyond the allowed libraries (default: libc, libm, libdl) and
# imports no heap or C++ runtime function.
set -euo pipefail
lib=$1 map=$2
shift 2
allowed=("$@")
[ ${#allowed[@]} -eq 0 ] && allowed=(libc.so.6 libm.so.6 libdl.so.2 libc.so libm.so libdl.so)
nm_tool=${NM:-nm}
readelf_tool=${READELF:-readelf}
status=0

expected=$(sed -e 's|/\*.*\*/||g' "$map" | tr -d ' \t' |
  awk '/^global:/{on=1;next} /^local:/{on=0} on && /;$/ {sub(/;$/,""); if ($0!="") print}' | sort)
actual=$("$nm_tool" -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  echo "export list differs from $map (< expected, > exported):"
  diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi

needed=$("$readelf_tool" -d "$lib" | awk '/\(NEEDED\)/{gsub(/[\[\]]/,"",$NF); print $NF}')
for n in $needed; do
  ok=0
  for a in "${allowed[@]}"; do [ "$n" = "$a" ] && ok=1; done
  if [ $ok -eq 0 ]; then
    echo "unexpected dependency: $n"
    status=1
  fi
done

heap=$("$nm_tool" -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' |
  grep -E '^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|reallocarray|strdup|strndup|_Z.*|__cxa_(allocate|throw|begin|end|guard|pure|atexit|rethrow|free|bad).*|__gxx_.*|_Unwind_.*)$' || true)
if [ -n "$heap" ]; then
  echo "imports heap or C++ runtime functions:" $heap
  status=1
fi

if [ $status -eq 0 ]; then
  echo "exports ok: $(echo "$actual" | wc -l) names, needs: $(echo $needed)"
fi
exit $status
