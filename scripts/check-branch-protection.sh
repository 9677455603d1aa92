#!/usr/bin/env bash
# check-branch-protection.sh BUILD_DIR LIB.so
# Branch protection (-mbranch-protection=standard) of an aarch64 build: every
# object of the library carries the GNU property note "AArch64 feature: BTI,
# PAC". The linker gives the .so that note only when every input has it, start
# files included; when the .so lacks it, a scratch relink of the same command
# with -z force-bti makes ld name each input without it, and those must all be
# the toolchain's. READELF names the tool (default: the aarch64 cross binutils).
set -euo pipefail
build=$1 so=$2
re=${READELF:-aarch64-linux-gnu-readelf}

# The objects the build compiles now (not whatever an older layout left in the
# build tree), from its compile_commands.json.
mapfile -t objects < <(grep -o ' -o [^ ]*/tvk_\(rs\|bridge\)_obj\.dir/[^ ]*\.o' \
  "$build/compile_commands.json" | sed "s|^ -o |$build/|" | sort -u)
n=0 bad=0
for o in "${objects[@]}"; do
  n=$((n + 1))
  if ! $re -nW "$o" | grep -q 'AArch64 feature: BTI, PAC'; then
    echo "no BTI, PAC property note: $o"
    bad=$((bad + 1))
  fi
done
echo "branch protection: property note 'AArch64 feature: BTI, PAC' on $((n - bad)) of $n library objects"
((n > 0 && bad == 0)) || exit 1

note=$($re -nW "$so" | grep -o 'AArch64 feature: .*' || true)
if [ -n "$note" ]; then
  echo "branch protection: $(basename "$so") carries '$note'"
  exit 0
fi
link=$(ninja -C "$build" -t commands tvk-player-native-lib | tail -n 1 |
  sed -e 's/^: && //' -e 's/ && :$//' -e "s| -o $(basename "$so") | -o bti-scratch.so |")
lacking=$(cd "$build" && eval "$link -Wl,-z,force-bti" 2>&1 |
  sed -n 's/^.*: \([^ :]*\): warning: BTI turned on by -z force-bti.*/\1/p')
rm -f "$build/bti-scratch.so"
if [ -z "$lacking" ]; then
  echo "branch protection: $(basename "$so") has no property note, yet every input has one"
  exit 1
fi
if grep -q 'tvk_.*_obj\.dir' <<<"$lacking"; then
  echo "branch protection: library objects without the note: $lacking"
  exit 1
fi
echo "branch protection: $(basename "$so") has no property note on this machine: the linker" \
  "keeps BTI/PAC only when every input has it, and these inputs from the cross toolchain" \
  "carry none: $(xargs -n 1 basename <<<"$lacking" | tr '\n' ' ')"
