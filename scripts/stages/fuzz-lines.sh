#!/usr/bin/env bash
# The stream's line framing's fuzzer (fuzz/lines_fuzz.cpp: arbitrary bytes in
# pieces, through the framing alone and the whole pipeline) finds nothing: every
# committed input replays clean, then 30 s of fuzzing.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz.sh lines_fuzz 30
