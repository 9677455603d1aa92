#!/usr/bin/env bash
# Stack frames of the bridge's entry points (-fstack-usage): every one static,
# the request token near the 25 KB of its fixed buffers, none above 32 KB.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset stack >/dev/null
cmake --build --preset stack >/dev/null
mapfile -t objects <build/stack/bridge_objects.txt
reports=("${objects[@]/%.o/.su}")
echo "stack frames of the bridge entry points (bytes):"
cat "${reports[@]}" |
  awk -F'\t' '$1 ~ /Java_|getLicenseHash/ {sub(/^.*:[0-9]+:[0-9]+:/, "", $1); print $2 "\t" $3 "\t" $1}' |
  sort -n
cat "${reports[@]}" | awk -F'\t' '
  $3 != "static" { print "not a fixed frame: " $1; bad = 1 }
  $1 ~ /Java_|getLicenseHash/ && $2 > 32768 { print "frame above 32 KB: " $1; bad = 1 }
  END { exit bad }'
