# libFuzzer run of the encoder under AddressSanitizer and UBSan. First every
# input of the committed corpus (fuzz/corpus/encoder_fuzz) is replayed, which
# is deterministic: each one once showed a fault. Then one minute of fuzzing
# from those seeds with a fresh, printed random seed (replay a run with
# -seed=N). Any sanitizer report, broken invariant, crash or hang (an input
# that runs longer than 5 s) fails the stage. Built apart from the other
# builds: clang, no tests, no tools, no bridge (which needs a JDK).
tvk_install build-essential cmake ninja-build clang libclang-rt-14-dev
fuzz_dir=build/fuzz
cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTVK_SANITIZE=address,undefined -DTVK_BUILD_FUZZERS=ON \
  -DTVK_BUILD_TESTS=OFF -DTVK_BUILD_BRIDGE=OFF -DTVK_BUILD_TOOLS=OFF >/dev/null
cmake --build "$fuzz_dir" -j "${TVK_JOBS:-$(nproc)}" --target encoder_fuzz

seeds=fuzz/corpus/encoder_fuzz
corpus="$fuzz_dir/encoder-corpus"
findings="$fuzz_dir/encoder-findings"
log="$fuzz_dir/encoder_fuzz.log"
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

if ! "$fuzz_dir/fuzz/encoder_fuzz" -timeout=5 "$seeds"/* >"$log" 2>&1; then
  echo "encoder_fuzz: a committed corpus input fails again:"
  tail -60 "$log"
  exit 1
fi
echo "encoder_fuzz: $(find "$seeds" -type f | wc -l) committed inputs replayed"

seed=${TVK_FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "encoder_fuzz: random run with -seed=$seed"
if "$fuzz_dir/fuzz/encoder_fuzz" -seed="$seed" -max_total_time=60 -timeout=5 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1; then
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
else
  echo "encoder_fuzz found a problem; the input that shows it is in $findings:"
  ls -1 "$findings"
  grep -vE '^(#[0-9]+\s+(NEW|REDUCE|pulse|INITED)|\s+NEW_FUNC)' "$log" | tail -60
  exit 1
fi
