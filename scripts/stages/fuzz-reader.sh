#!/usr/bin/env bash
# The token reader's fuzzer (fuzz/reader_fuzz.cpp) finds nothing: every
# committed input (one seed per mode) replays clean, then 45 s of fuzzing.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz.sh reader_fuzz 45
