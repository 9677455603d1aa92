#!/usr/bin/env bash
# The project's own C and C++ sources keep the .clang-format layout, and
# clang-tidy (.clang-tidy: bugprone, cert, clang-analyzer) finds nothing in the
# library, the host libraries and the tools.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.cc' '*.c')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files clean"

# compile_commands.json and the generated headers of the release build.
cmake --preset release >/dev/null
mapfile -t tidy_sources < <(git ls-files '*.cpp' | grep -E '^(rs|bridge|reader|decoder|tools)/')
log=build/clang-tidy.log
printf '%s\n' "${tidy_sources[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build/release --quiet >"$log" 2>&1 || true
sed -i '/^[0-9]* warnings\? generated/d' "$log"
cat "$log"
if grep -qE '(warning|error):' "$log"; then
  echo "clang-tidy found problems"
  exit 1
fi
echo "clang-tidy: ${#tidy_sources[@]} files clean"
