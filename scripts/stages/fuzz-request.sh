#!/usr/bin/env bash
# The fuzzer of what a decrypted token reaches (fuzz/request_fuzz.cpp: the
# plaintext's parser, SharedReader, both renderings, the stream's text line)
# finds nothing: every committed input replays clean, then 30 s of fuzzing.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz.sh request_fuzz 30
