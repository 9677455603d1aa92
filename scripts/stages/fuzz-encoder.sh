#!/usr/bin/env bash
# The encoder's fuzzer (fuzz/encoder_fuzz.cpp) finds nothing: every committed
# input replays clean, then one minute of fuzzing from them.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz.sh encoder_fuzz 60
