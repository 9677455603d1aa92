#!/usr/bin/env bash
# fuzz.sh TARGET SECONDS: runs one libFuzzer target of fuzz/ (built with the
# fuzz preset: clang, ASan + UBSan). First every committed input of
# fuzz/corpus/TARGET is replayed, which is deterministic: each one is a seed or
# once showed a fault. Then SECONDS of fuzzing from those inputs with a fresh,
# printed random seed (TVK_FUZZ_SEED=N replays a run). Any sanitizer report,
# broken property, crash, leak or hang (an input that runs longer than 5 s)
# fails; the input that shows it is left in build/fuzz/TARGET-findings.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: bash scripts/fuzz.sh TARGET SECONDS   (TARGET: encoder_fuzz, reader_fuzz," \
    "request_fuzz or lines_fuzz)" >&2
  exit 64
fi
target=$1 seconds=$2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "$target"

binary=build/fuzz/fuzz/$target
seeds=fuzz/corpus/$target
corpus=build/fuzz/$target-corpus
findings=build/fuzz/$target-findings
log=build/fuzz/$target.log
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

if ! "$binary" -timeout=5 "$seeds"/* >"$log" 2>&1; then
  echo "$target: a committed input fails again:"
  tail -60 "$log"
  exit 1
fi
echo "$target: $(find "$seeds" -type f | wc -l) committed inputs replayed"

seed=${TVK_FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "$target: random run of $seconds s with -seed=$seed (TVK_FUZZ_SEED=$seed replays it)"
if "$binary" -seed="$seed" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1; then
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
else
  echo "$target found a problem; the input that shows it is in $findings:"
  ls -1 "$findings"
  grep -vE '^(#[0-9]+\s+(NEW|REDUCE|pulse|INITED)|\s+NEW_FUNC)' "$log" | tail -60
  exit 1
fi
