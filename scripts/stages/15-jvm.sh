# Stack frames of the bridge's entry points (-fstack-usage): every one static,
# the request token near the 25 KB of its fixed buffers. The JVM tests
# themselves (label jvm) run with ctest in the normal build.
tvk_install "${TVK_BASE_PACKAGES[@]}" libgtest-dev
cmake -S . -B build/stack -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVK_STACK_USAGE=ON \
  -DTVK_BUILD_TESTS=OFF -DTVK_BUILD_TOOLS=OFF >/dev/null
cmake --build build/stack -j "$TVK_JOBS" --target tvk_bridge_obj >/dev/null
echo "stack frames of the bridge entry points (bytes):"
cat build/stack/bridge/CMakeFiles/tvk_bridge_obj.dir/*.su |
  awk -F'\t' '$1 ~ /Java_|getLicenseHash/ {sub(/^.*:[0-9]+:[0-9]+:/, "", $1); print $2 "\t" $3 "\t" $1}' |
  sort -n
cat build/stack/bridge/CMakeFiles/tvk_bridge_obj.dir/*.su | awk -F'\t' '
  $3 != "static" { print "not a fixed frame: " $1; bad = 1 }
  $1 ~ /Java_|getLicenseHash/ && $2 > 32768 { print "frame above 32 KB: " $1; bad = 1 }
  END { exit bad }'
