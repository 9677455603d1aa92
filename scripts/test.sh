#!/usr/bin/env bash
# Runs the whole test suite: every stage in scripts/stages, in order.
# Installs what each stage needs (apt-get, only what is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

stages=(scripts/stages/*.sh)
failed=()
for stage in "${stages[@]}"; do
  name=$(basename "$stage" .sh)
  echo "=== stage $name"
  start=$SECONDS
  if bash -euo pipefail -c ". scripts/deps.sh; . '$stage'"; then
    echo "=== stage $name passed ($((SECONDS - start)) s)"
  else
    echo "=== stage $name FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
done

echo "stages: $((${#stages[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed stages: ${failed[*]}"
  exit 1
fi
