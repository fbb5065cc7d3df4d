#!/usr/bin/env bash
# Start-up: the time from zavo's exec to its first answered ping (a new TLS connection, POST /api
# with a valid token; the client tries again 1 ms after each refused connection), RUNS times
# (default 7) for each SANE configuration, median with the fastest and slowest run:
#   test     a private configuration naming SANE's test backend alone (a quick listing)
#   slow     a private configuration naming the net backend, whose saned on 127.0.0.1 takes the
#            connection and never answers (a machine whose network scanner is gone: the listing
#            does not end while zavo starts)
#   machine  this machine's own configuration (/etc/sane.d), as a user's start would see it
#   user     the test backend, with no zavo.pem beside the program: the user's own certificate
#            (made by one untimed start before the runs) is in use
# Target: at most 150 ms in every configuration.
#
#   bench/startup/run.sh    (BUILD_DIR=build, RUNS=7, CONFIGS="test slow machine user";
#                            ZAVO_BIN= another build's bin folder to measure instead, not built)
#
# Runs in a network namespace of its own (loopback only): port 60342 and saned's port are its own.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [[ -z ${ZAVO_BENCH_OWN_NETWORK:-} ]]; then
    export ZAVO_BENCH_OWN_NETWORK=1
    exec "$ROOT/scripts/in-own-network.sh" "$0" "$@"
fi
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RUNS=${RUNS:-7}
CONFIGS=${CONFIGS:-test slow machine user}
for tool in openssl python3 ninja; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

source "$ROOT/bench/private-zavo.sh"
private_zavo_folder startup
BIN=${ZAVO_BIN:-$BUILD_DIR/bin}
if [[ -z ${ZAVO_BIN:-} ]]; then
    ninja -C "$BUILD_DIR" zavo zavo_twain_dsm zavo_sane_helper zavo-token zavo-load-client >"$WORK/build.log" 2>&1 ||
        { cat "$WORK/build.log" >&2; exit 1; }
fi
private_zavo_files "$BIN" libzavo-twain-dsm.so zavo-sane-helper 2>/dev/null
: >"$WORK/bin/zavo-twain.ini"
unset SANE_DEFAULT_DEVICE

# The saned that never answers: it listens (the kernel completes the connections) and reads nothing.
python3 -c 'import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 6566)); s.listen(64); time.sleep(3600)' &
SILENT_SANED=$!
trap 'kill $SILENT_SANED 2>/dev/null; private_zavo_cleanup' EXIT

mkdir -p "$WORK/sane-test" "$WORK/sane-slow"
echo test >"$WORK/sane-test/dll.conf"
echo net >"$WORK/sane-slow/dll.conf"
printf 'connect_timeout = 30\n127.0.0.1\n' >"$WORK/sane-slow/net.conf"

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One start: exec, first answered ping, then a normal end (SIGTERM) before the next.
one_start() {
    local start line answered
    rm -rf "$WORK/config" "$WORK/run" && mkdir -p "$WORK/config" "$WORK/run"
    start=${EPOCHREALTIME/[.,]/}
    HOME=$WORK XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK/run DISPLAY= \
        "$WORK/bin/zavo" --headless >"$WORK/zavo.out" 2>"$WORK/zavo.err" &
    ZAVO_PID=$!
    line=$("$BIN/zavo-load-client" first --token "$TOKEN" --seconds 10) || { echo "no answer: $line" >&2; return 1; }
    answered=$(sed -E 's/.*answered_at_us=([0-9]+).*/\1/' <<<"$line")
    kill -TERM "$ZAVO_PID"
    timeout 30 tail --pid="$ZAVO_PID" -f /dev/null || kill -KILL "$ZAVO_PID"
    wait "$ZAVO_PID" 2>/dev/null || true
    ZAVO_PID=
    awk -v a="$answered" -v s="$start" 'BEGIN {printf "%.1f\n", (a - s) / 1000}'
}

status=0
echo "Start-up: exec to the first answered ping, $RUNS starts per SANE configuration"
printf '%-8s %9s %9s %9s  %s\n' config median_ms min_ms max_ms runs_ms
for config in $CONFIGS; do
    case $config in
    test) export SANE_CONFIG_DIR=$WORK/sane-test ;;
    slow) export SANE_CONFIG_DIR=$WORK/sane-slow ;;
    machine) unset SANE_CONFIG_DIR ;;
    user)
        export SANE_CONFIG_DIR=$WORK/sane-test
        mv "$WORK/bin/zavo.pem" "$WORK/zavo.pem.aside"
        one_start >/dev/null
        ;;
    *) echo "unknown configuration $config" >&2; exit 2 ;;
    esac
    times=()
    for _ in $(seq "$RUNS"); do times+=("$(one_start)"); done
    [[ $config == user ]] && mv "$WORK/zavo.pem.aside" "$WORK/bin/zavo.pem"
    sorted=$(printf '%s\n' "${times[@]}" | sort -g)
    med=$(median <<<"$sorted")
    printf '%-8s %9s %9s %9s  %s\n' "$config" "$med" "$(head -1 <<<"$sorted")" "$(tail -1 <<<"$sorted")" "${times[*]}"
    awk -v m="$med" 'BEGIN {exit !(m <= 150)}' || status=1
done
[[ $status == 0 ]] && echo "meets the target (median at most 150 ms)" || echo "misses the target (median at most 150 ms)"
exit $status
