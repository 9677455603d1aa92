# Token reader: its libFuzzer target for a bounded time (any crash, broken property, leak
# or hang fails the stage). Tokens made by the real library in a JVM are read back by the
# reader's jvm-labelled tests, which the normal build's ctest runs (stage 10).
tvk_install "${TVK_BASE_PACKAGES[@]}" clang libclang-rt-14-dev

cmake -S fuzz/reader -B build/reader-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/reader-fuzz -j "$TVK_JOBS"

# Seeds, one per mode of the target (first byte): a token, an inner text, a plaintext,
# bytes to show. A fresh corpus each run keeps the run bounded and repeatable.
corpus=build/reader-fuzz/corpus
rm -rf "$corpus" && mkdir -p "$corpus"
printf '\000%s' 0123456789AB4DEF8123456789ABCDEF0271C0AE8B68E4C71578 >"$corpus/token"
printf '\001%s' 0123456789AB4DEF5E1000QUJDRA== >"$corpus/inner"
printf '\002%s' 'uid=u&content=a&appid=x&volume=0.700000&duration=-5&appid=net.tonvik.demo' \
  >"$corpus/plaintext"
printf '\003%s' $'caf\xc3\xa9 \xed\xa0\xbd\xed\xb8\x80 \x1b[2J \xc2\x9b' >"$corpus/show"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build/reader-fuzz/reader_fuzz -max_total_time=45 -timeout=5 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
