# Token reader: its libFuzzer target. First every input of the committed corpus
# (fuzz/corpus/reader_fuzz: one seed per mode of the target, chosen by the
# first byte: a token, an inner text, a plaintext, bytes to show) is replayed;
# then a bounded run from those seeds with a fresh, printed random seed. Any
# crash, broken property, leak or hang fails the stage. Tokens made by the
# real library in a JVM are read back by the reader's jvm-labelled tests,
# which the normal build's ctest runs (stage 10).
tvk_install "${TVK_BASE_PACKAGES[@]}" clang libclang-rt-14-dev

cmake -S fuzz/reader -B build/reader-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/reader-fuzz -j "$TVK_JOBS"

seeds=fuzz/corpus/reader_fuzz
corpus=build/reader-fuzz/corpus
rm -rf "$corpus" && mkdir -p "$corpus"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build/reader-fuzz/reader_fuzz -timeout=5 "$seeds"/* >build/reader-fuzz/replay.log 2>&1 ||
  { tail -60 build/reader-fuzz/replay.log; echo "reader_fuzz: a committed input fails"; exit 1; }
echo "reader_fuzz: $(find "$seeds" -type f | wc -l) committed inputs replayed"

seed=${TVK_FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "reader_fuzz: random run with -seed=$seed"
build/reader-fuzz/reader_fuzz -seed="$seed" -max_total_time=45 -timeout=5 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus" "$seeds" 2>&1 | tail -n 12
