#!/usr/bin/env bash
# The unit and end-to-end suites under AddressSanitizer with UndefinedBehaviorSanitizer, in their
# own build folder. Built with gcc: its sanitizer runtime is a shared library, so the TWAIN
# manager library still links with its no-undefined-symbols check (clang's static runtime cannot).
#   Build folder beside BUILD_DIR; JOBS (default: all cores)
set -euo pipefail
root=$(pwd)
dir="${BUILD_DIR:-build}-asan"
jobs=${JOBS:-$(nproc)}
source "$root/scripts/test.d/sanitizer-ctest.bash"

start=$SECONDS
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVO_SANITIZE=address -DZAVO_BUILD_TESTS=ON >/dev/null
ninja -C "$dir" -j "$jobs"
"$root/scripts/make-dev-files.sh" "$dir/bin" >/dev/null
built=$SECONDS

export LSAN_OPTIONS="suppressions=$root/scripts/test.d/lsan-suppressions.txt print_suppressions=0"
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
zavo_run_ctest "$dir" "$jobs" || status=1
echo "asan: build $((built - start)) s, tests $((SECONDS - built)) s"
exit $status
