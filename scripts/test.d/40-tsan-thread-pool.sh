#!/bin/sh
# The thread pool and queue tests under ThreadSanitizer (the socket and TLS tests of the same
# suite come along: they start threads too). Own build folder beside BUILD_DIR; about two minutes.
set -eu
TSAN_BUILD="${BUILD_DIR:-build}-tsan"
cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZAVO_SANITIZE=thread >/dev/null
ninja -C "$TSAN_BUILD" -j8 tests_net
TSAN_OPTIONS="halt_on_error=1" timeout 600 "$TSAN_BUILD"/bin/tests_net
