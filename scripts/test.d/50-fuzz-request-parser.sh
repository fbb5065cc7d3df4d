#!/bin/sh
# A short libFuzzer run of the request parser (30 s). It needs clang, so it builds in its own
# folder beside BUILD_DIR; the seed corpus is copied so the run never changes it.
set -eu
FUZZ_BUILD="${BUILD_DIR:-build}-fuzz"
cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZAVO_FUZZ=ON -DZAVO_BUILD_TESTS=OFF >/dev/null
ninja -C "$FUZZ_BUILD" -j8 fuzz_request_parser
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp fuzz/request_parser/corpus/* "$WORK"/
timeout 120 "$FUZZ_BUILD"/bin/fuzz_request_parser -max_total_time=30 -max_len=8192 -timeout=10 \
    -artifact_prefix="$FUZZ_BUILD"/request-parser- "$WORK"
