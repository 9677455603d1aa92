# Normal build (gcc), the export check on the shipped library, and every test.
tvk_install "${TVK_BASE_PACKAGES[@]}" libgtest-dev libfec-dev junit5 locales
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$TVK_JOBS"
bash scripts/check-exports.sh build/release/libtvk-player-native-lib.so cmake/exports.map
ctest --test-dir build/release --output-on-failure -j "$TVK_JOBS"
