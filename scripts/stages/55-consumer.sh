# The installed package as a native consumer sees it: build the library alone,
# install it to a scratch prefix, then configure, build and run the standalone
# project in tests/consumer/project against that prefix only.
tvk_install "${TVK_BASE_PACKAGES[@]}"

jobs=${TVK_JOBS:-$(nproc)}
lib_build=build/consumer-lib
prefix=$PWD/build/consumer-prefix
app_build=build/consumer-app
rm -rf "$prefix" "$app_build"

cmake -S . -B "$lib_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTVK_BUILD_TESTS=OFF -DTVK_BUILD_TOOLS=OFF >/dev/null
cmake --build "$lib_build" -j "$jobs"
cmake --install "$lib_build" --prefix "$prefix" >/dev/null
echo "installed:"
(cd "$prefix" && find . -type f -o -type l | sort | sed 's|^\./|  |')

cmake -S tests/consumer/project -B "$app_build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$app_build" -j "$jobs"
ctest --test-dir "$app_build" --output-on-failure
