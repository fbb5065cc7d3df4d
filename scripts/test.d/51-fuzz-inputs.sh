#!/usr/bin/env bash
# Short libFuzzer runs of every reader of outside input: the request parser,
# the form body, the Authorization header with its Base64, the client token cookie, the BMP
# reader, CDIB::LoadFromGlobal and the TWAIN manager's entry point. Clang, in a folder of its own
# beside BUILD_DIR, where every library is built with AddressSanitizer, UndefinedBehaviorSanitizer
# and coverage feedback. Seed corpora are copied, so a run never changes the repository.
#   FUZZ_SECONDS per target (default 25), JOBS (default: all cores)
set -euo pipefail
root=$(pwd)
dir="${BUILD_DIR:-build}-fuzz-inputs"
jobs=${JOBS:-$(nproc)}
seconds=${FUZZ_SECONDS:-25}
targets=(request_parser form_body authorization client_token bmp_reader dib_global twain_dsm)

start=$SECONDS
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZAVO_FUZZ=ON -DZAVO_BUILD_TESTS=OFF \
  -DZAVO_SANITIZE=address -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
ninja -C "$dir" -j "$jobs" "${targets[@]/#/fuzz_}"
echo "fuzz build: $((SECONDS - start)) s"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Anything that logs writes into this run's own folder, never the user's.
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  cp "$root/fuzz/$t/corpus/"* "$work/$t/"
  if timeout $((seconds + 60)) "$dir/bin/fuzz_$t" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$dir/$t-" "$work/$t" >"$work/$t.log" 2>&1; then
    echo "fuzz_$t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$t.log")"
  else
    echo "fuzz_$t FAILED (input kept as $dir/$t-*):"
    grep -A25 -E '^==[0-9]+==|runtime error' "$work/$t.log" | head -60
    status=1
  fi
done
exit $status
