# The same suite built with clang under AddressSanitizer and UBSan. Tests that
# start a JVM are labelled "jvm" and left to the normal build.
tvk_install "${TVK_BASE_PACKAGES[@]}" clang libclang-rt-14-dev libgtest-dev libfec-dev
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTVK_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j "$TVK_JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$TVK_JOBS" -LE jvm
