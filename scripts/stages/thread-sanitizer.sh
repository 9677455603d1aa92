#!/usr/bin/env bash
# The concurrent parts pass under ThreadSanitizer (clang) with no report: the tests
# labelled tsan (SharedReader on many threads, the stream at several job counts, and
# any other test program that gives its cases the label), built alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset tsan
