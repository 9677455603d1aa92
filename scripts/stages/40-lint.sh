# Layout (.clang-format) and clang-tidy (.clang-tidy: bugprone, cert,
# clang-analyzer) over the project's own C++ sources, with no findings.
tvk_install "${TVK_BASE_PACKAGES[@]}" clang-format clang-tidy libgtest-dev libfec-dev libssl-dev
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.cc' | grep -v '^tests/consumer/project/build')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files clean"

if [ ! -f build/release/compile_commands.json ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
mapfile -t tidy_sources < <(git ls-files '*.cpp' | grep -E '^(rs|bridge|reader|decoder|tools)/')
printf '%s\n' "${tidy_sources[@]}" |
  xargs -P "$TVK_JOBS" -n 4 clang-tidy -p build/release --quiet >build/clang-tidy.log 2>&1 || true
sed -i '/^[0-9]* warnings\? generated/d' build/clang-tidy.log
cat build/clang-tidy.log
if grep -qE '(warning|error):' build/clang-tidy.log; then
  echo "clang-tidy found problems"
  exit 1
fi
echo "clang-tidy: ${#tidy_sources[@]} files clean"
