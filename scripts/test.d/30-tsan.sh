#!/usr/bin/env bash
# The threaded parts under ThreadSanitizer: the net suite (pool, queues, sockets, TLS) and the
# http suites, unit and end to end (listener, pool workers serving real TLS connections, stop
# while serving), in a build folder of their own beside BUILD_DIR.
#   JOBS (default: all cores)
set -euo pipefail
root=$(pwd)
dir="${BUILD_DIR:-build}-tsan"
jobs=${JOBS:-$(nproc)}
source "$root/scripts/test.d/sanitizer-ctest.bash"

start=$SECONDS
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZAVO_SANITIZE=thread >/dev/null
ninja -C "$dir" -j "$jobs" tests_net tests_http tests_http_e2e
built=$SECONDS

# halt_on_error: a race fails its test instead of scrolling past.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
status=0
zavo_run_ctest "$dir" "$jobs" '^tests_(net|http(_e2e)?)$' || status=1
echo "tsan: build $((built - start)) s, tests $((SECONDS - built)) s"
exit $status
