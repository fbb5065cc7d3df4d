#!/usr/bin/env bash
# Load and fault test of the endpoint, loopback only, bounded in count and time (about 6 minutes).
# Builds zavo and the client (zavo-load-client) into BUILD_DIR (default build-bench), then runs
# each scenario against a zavo started from a scenario folder of its own (a copy of the program
# with development files) with its own XDG folders, and prints the figures.
# Binds the fixed port 60342: run it under  flock /tmp/zavo-port-60342.lock bench/load-fault/run.sh
#   SCENARIOS (default "load memory silent slow reopened scan disk keys port refused"), REQUESTS_MEMORY
#   (default 100000), JOBS (default: all cores), REOPEN_SECONDS (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVO_BUILD_TESTS=ON >/dev/null
ninja -C "$build" -j "${JOBS:-$(nproc)}" zavo zavo-token zavo_twain_dsm zavo-load-client >/dev/null
"$root/scripts/make-dev-files.sh" "$build/bin" >/dev/null
client=$build/bin/zavo-load-client
token=$("$build/bin/zavo-token" issue --key "$build/bin/dev-site-token-key.pem")

work=$(mktemp -d /tmp/zavo-load-fault.XXXXXX)
pid=""
stop_zavo() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    timeout 30 tail --pid="$pid" -f /dev/null || kill -KILL "$pid"
  fi
  pid=""
}
cleanup() {
  stop_zavo
  mountpoint -q "$work/fulldisk" 2>/dev/null && umount "$work/fulldisk"
  rm -rf "$work"
}
trap cleanup EXIT

# A scenario folder: the program, the manager library and the development files, as installed.
make_bin() {
  local bin=$work/$1/bin
  mkdir -p "$bin" "$work/$1/config" "$work/$1/runtime"
  chmod 700 "$work/$1/runtime"
  cp "$build/bin/zavo" "$build/bin/libzavo-twain-dsm.so" "$build/bin/zavo.pem" "$build/bin/zavo_auth.pem" "$bin/"
  [ -x "$build/bin/zavo-sane-helper" ] && cp "$build/bin/zavo-sane-helper" "$bin/"
  echo "$bin"
}
log_of() { echo "$work/$1/config/Zavo-Log.txt"; }

# Each scenario's zavo has a home of its own: a user's certificate there would come first.
home_of() { echo "HOME=$work/$1 XDG_DATA_HOME=$work/$1/data"; }

# Starts zavo for scenario $1 (config folder overridable as $2) and waits for its listening line.
start_zavo() {
  local name=$1 config=${2:-$work/$1/config}
  env $(home_of "$name") XDG_CONFIG_HOME=$config XDG_RUNTIME_DIR=$work/$name/runtime \
    "$work/$name/bin/zavo" --headless >"$work/$name/stdout" 2>&1 &
  pid=$!
  if ! timeout 30 grep -q -m1 "Listening for incoming connections" <(tail -F "$config/Zavo-Log.txt" 2>/dev/null); then
    echo "zavo ($name) did not start listening"; return 1
  fi
}
want() { [[ " ${SCENARIOS:-load memory silent slow reopened scan disk keys port refused} " == *" $1 "* ]]; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
load() { timeout 600 "$client" load --token "$token" "$@"; }

make_bin load >/dev/null
if want load || want memory || want silent || want slow || want reopened; then start_zavo load; fi
if want load; then
echo "== load: every request on a new TLS connection (ping)"
load --clients 10 --requests 2000 || true
load --clients 50 --requests 5000 || true
load --clients 200 --requests 10000 || true
fi

if want memory; then
echo "== memory: RSS of zavo before and after ${REQUESTS_MEMORY:-100000} requests"
load --clients 50 --requests 2000 >/dev/null || true   # warm: every worker has served
before=$(rss_kib)
load --clients 50 --requests "${REQUESTS_MEMORY:-100000}" || true
after=$(rss_kib)
echo "rss_before_kib=$before rss_after_kib=$after growth_kib=$((after - before))"
fi

if want silent; then
echo "== silent clients: 50 connect and say nothing (the kernel, then the listener holds them); one client pings meanwhile"
( timeout 60 "$client" silent --clients 50 --tls 0 --hold-ms 40000 ) &
silent=$!
load --clients 1 --seconds 30 --requests 1000000 | sed 's/^/pings while held: /' || true
wait $silent
echo "-- 10 silent after a completed handshake (all workers; the idle time applies) while 10 clients send pings"
( timeout 60 "$client" silent --clients 10 --tls 1 --hold-ms 45000 ) &
silent=$!
load --clients 10 --requests 200 || true
wait $silent
fi

if want slow; then
for phase in handshake body; do
echo "== slow clients: 10 send one byte every 3 s in the $phase (all workers, each until its deadline); one client pings"
( timeout 90 "$client" slow --clients 10 --phase "$phase" --every-ms 3000 --hold-ms 60000 ) &
slow=$!
sleep 1   # the slow ones first, so that they hold the workers
load --clients 1 --seconds 5 --requests 1000000 | sed 's/^/pings while held: /' || true
wait $slow
load --clients 1 --seconds 5 --requests 1000000 | sed 's/^/pings once dropped: /' || true
done
fi

# ---- reopened silent connections (its own section: other cases are added beside it) ----
# K connections silent after a completed handshake, each opened again as soon as it is dropped,
# for REOPEN_SECONDS, from another local user when this runs as root; one client pings meanwhile.
# The endpoint holds them off the workers, so the pings must be answered throughout, p99 < 100 ms.
reopened_silent_case() {
  local k=$1 seconds=${REOPEN_SECONDS:-60} as=() who="this user ($(id -un))"
  local attack; attack=$(mktemp -d /tmp/zavo-reopen.XXXXXX)
  cp "$client" "$attack/"; chmod 755 "$attack" "$attack/zavo-load-client"
  if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups); who="another local user (nobody)"
  fi
  echo "-- $k connections silent after the handshake, each reopened when dropped, ${seconds} s, from $who; one client pings"
  ( timeout $((seconds + 30)) "${as[@]}" "$attack/zavo-load-client" reopen --clients "$k" --seconds "$seconds" ) &
  local holders=$!
  sleep 1   # the holders first, so that they are in place when the pings start
  local line
  line=$(load --clients 1 --seconds "$((seconds - 2))" --requests 100000000 || true)
  echo "pings while held: $line"
  wait $holders || true
  rm -rf "$attack"
  local p99; p99=$(sed -n 's/.* p99_ms=\([0-9.]*\).*/\1/p' <<<"$line")
  if [[ $line == *" lost=0 wrong=0 twice=0 "* ]] && awk -v p="$p99" 'BEGIN { exit !(p != "" && p < 100) }'; then
    echo "reopened=$k: pings answered throughout, p99 ${p99} ms < 100 ms: ok"
  else
    echo "reopened=$k: pings NOT answered throughout with p99 < 100 ms"
  fi
}
if want reopened; then
echo "== reopened silent connections"
reopened_silent_case 10
reopened_silent_case 100
fi
# ---- end of reopened silent connections ----
stop_zavo

if want scan; then
echo "== a scan that hangs: the virtual source never delivers (Fail=noimage), Scan/WaitSeconds=5"
bin=$(make_bin scan)
printf '[Virtual:Hanging Scanner]\nWidth=64\nHeight=64\nBitsPerPixel=24\nPages=1\nFail=noimage\n' >"$bin/zavo-twain.ini"
printf '[Scan]\nWaitSeconds=5\n' >"$bin/zavo.ini"
start_zavo scan
( load --clients 1 --requests 1 --body "namespace=scan&command=scan" --expect "" ) &
scan=$!
load --clients 10 --requests 500 || true
t0=$SECONDS; wait $scan || true; echo "scan answered (empty text expected) $((SECONDS - t0)) s after the pings ended"
stop_zavo
fi

if want disk; then
echo "== full disk for the action log: XDG_CONFIG_HOME on a 1 MiB tmpfs, filled"
make_bin full >/dev/null
disk=$work/fulldisk
mkdir -p "$disk"
if mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
  start_zavo full "$disk"
  dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null || true
  size=$(stat -c %s "$disk/Zavo-Log.txt")
  load --clients 10 --requests 2000 || true
  echo "zavo still running: $(kill -0 "$pid" 2>/dev/null && echo yes || echo no); log bytes before/after: $size/$(stat -c %s "$disk/Zavo-Log.txt")"
  stop_zavo
  umount "$disk"
else
  echo "cannot mount a tmpfs here (needs root): skipped"
fi
fi

if want keys; then
echo "== token key file missing (zavo_auth.pem): every API call refused, the endpoint serves"
bin=$(make_bin nokey); rm "$bin/zavo_auth.pem"
start_zavo nokey
load --clients 10 --requests 200 --expect "" | sed 's/^/expect all wrong (401): /' || true
stop_zavo
echo "== certificate and key file missing (zavo.pem) and none can be made: the endpoint does not start, zavo ends"
bin=$(make_bin nocert); rm "$bin/zavo.pem"
# A plain file where the user's data folder would be: the user's own certificate cannot be made.
touch "$work/nocert/data"
env $(home_of nocert) XDG_CONFIG_HOME=$work/nocert/config XDG_RUNTIME_DIR=$work/nocert/runtime timeout 60 "$bin/zavo" --headless >/dev/null 2>&1 \
  && echo "exit status 0" || echo "exit status $?"
grep -h -E "Failed|Error" "$(log_of nocert)" | sed 's/^/  log: /' | head -4
fi

if want port; then
echo "== port taken: a second zavo (another login session) while the first serves"
make_bin first >/dev/null; make_bin second >/dev/null
start_zavo first
env $(home_of second) XDG_CONFIG_HOME=$work/second/config XDG_RUNTIME_DIR=$work/second/runtime timeout 60 "$work/second/bin/zavo" --headless >/dev/null 2>&1 \
  && echo "second: exit status 0" || echo "second: exit status $?"
grep -h -E "Failed|Error" "$(log_of second)" | sed 's/^/  log: /' | head -3
load --clients 10 --requests 200 | sed 's/^/first still serves: /' || true
stop_zavo
fi

# ---- refused-request flood ------------------------------------------------------------------
# Requests with a wrong token from 50 clients, the highest refused rate this machine reaches,
# between two runs of accepted pings: the log must still hold its banner and settings report and
# every accepted request's access line, and the flood must leave only a few entries a second.
# The peer: the same flood for 10 s with every refusal written in full ([Log] RefusedPerSecond).
refused_flood() {
  local name=$1 seconds=$2 per_second=$3
  echo "== refused-request flood ($name): $seconds s of wrong-token requests (50 clients) between accepted pings"
  local bin config=$work/$name/config log
  bin=$(make_bin "$name")
  printf '[Log]\nRefusedPerSecond=%s\n' "$per_second" >"$bin/zavo.ini"
  start_zavo "$name"
  log=$(log_of "$name")
  load --clients 10 --requests 1000 | sed 's/^/accepted before: /' || true
  local size_before size_after
  size_before=$(stat -c %s "$log")
  timeout $((seconds + 60)) "$client" load --token not-a-token --expect "" --clients 50 --requests 1000000000 \
    --seconds "$seconds" | sed "s/^/refused: /" | tee "$work/$name/flood" || true
  size_after=$(stat -c %s "$log")
  load --clients 10 --requests 1000 | sed 's/^/accepted after: /' || true
  stop_zavo
  local refused files accepted in_full counted banner settings bytes
  refused=$(sed -n 's/.* requests=\([0-9]*\) .*/\1/p' "$work/$name/flood" | head -1)
  files=$(ls "$config" | grep -c '^Zavo-Log')
  accepted=$(cat "$config"/Zavo-Log*.txt | grep -c '"POST /api HTTP/1.1" 200 ' || true)
  in_full=$(cat "$config"/Zavo-Log*.txt | grep -c '"POST /api HTTP/1.1" 401 ' || true)
  counted=$(cat "$config"/Zavo-Log*.txt | sed -n 's/.*: \([0-9]*\) further refused requests were not logged.*/\1/p' |
    awk '{s += $1} END {print s + 0}')
  banner=$(grep -c "Zavo Desktop Client started" "$log" || true)
  settings=$(grep -c "Listening for incoming connections" "$log" || true)
  bytes=$((size_after - size_before))
  echo "refused=${refused:-0} in_full=$in_full counted=$counted log_files=$files banner_kept=$banner settings_kept=$settings accepted_logged=$accepted/2000"
  awk -v b="$bytes" -v n="${refused:-0}" -v s="$seconds" 'BEGIN {
    printf "log bytes during the flood: %d (%.1f a second, %.2f per refused request); 16 MiB would last %.0f s\n",
      b, b / s, b / (n > 0 ? n : 1), (b > 0 ? 16 * 1048576 / (b / s) : 0) }'
}
if want refused; then
  refused_flood refused 60 5
  refused_flood refused-unlimited 10 1000000
fi
# ---- end of refused-request flood ---------------------------------------------------------------
