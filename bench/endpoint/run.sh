#!/usr/bin/env bash
# Endpoint benchmark: POST /api ping with a valid client token, every request on a new TLS
# connection, CLIENTS concurrent clients (wrk, one thread per client, on its own cores), against
# zavo and, in the same run, nginx answering the same 24-byte body with the same certificate and TLS 1.3,
# pinned to the same cores with one worker process per core. Two modes: full handshakes (wrk
# preloaded with TlsHandshakeShim.so, which drops the session) and resumed sessions (wrk's own behaviour: it keeps the
# session across its reconnects). Prints requests/s, p50 and p99 of both and their ratio, and
# fails when any answer was not the ping text or any request failed.
#
# Usage: bench/endpoint/run.sh
#   BUILD_DIR     build folder with bin/zavo and bin/zavo-token (default: build; built if missing)
#   DURATION      seconds per measured run (default 10; each run follows a 2 s warm-up)
#   CLIENTS       concurrent clients (default 10)
#   CLIENT_COUNTS the client counts of the full and resumed modes, e.g. "10 50 200" (default CLIENTS)
#   ROUNDS        rounds of every case (default 1): the servers take turns within a round, which
#                 of them goes first alternating; medians with their spread follow the runs
#   SERVER_CORES  cores of the server under test (default 0-3)
#   WRK_CORES     cores of wrk (default 4-13)
#   NGINX_PORT    loopback port of nginx (default 60443)
#   NGINX_PROTOCOLS  nginx's ssl_protocols (default "TLSv1.2 TLSv1.3", so both servers speak TLS 1.3)
#   MODES         the modes to run (default "full resumed single")
#   PROFILE       1: sample zavo with perf during each measured run and print its hottest symbols
#   PROFILE_DIR   with PROFILE: keep the perf data there (perf-full.data, perf-resumed.data, ...)
# The machine may be shared: on a loaded one compare within a round, and look at the spread.
# A third mode, single, runs one client with full handshakes: one connection at a time, so its
# latency is the server's own per-request time.
# With perf installed, each measured run also counts the server's context switches and its
# futex, poll and sched_yield calls (perf stat over all its processes and threads), per request.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
duration=${DURATION:-10}
clients=${CLIENTS:-10}
server_cores=${SERVER_CORES:-0-3}
wrk_cores=${WRK_CORES:-4-13}
nginx_port=${NGINX_PORT:-60443}
nginx_protocols=${NGINX_PROTOCOLS:-TLSv1.2 TLSv1.3}

# zavo binds the fixed port 60342: hold the same lock as the end-to-end tests.
if [ -z "${ZAVO_BENCH_LOCKED:-}" ]; then
  export ZAVO_BENCH_LOCKED=1
  exec flock /tmp/zavo-port-60342.lock "$0" "$@"
fi

for tool in wrk nginx taskset openssl cc; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs wrk and nginx)" >&2; exit 2; }
done
if [ ! -x "$build/bin/zavo" ] || [ ! -x "$build/bin/zavo-token" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" -j8 zavo zavo-token >/dev/null
fi
# Number of cores in a taskset list such as 0-3 or 0,2,4.
count_cores() {
  local n=0 part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then n=$((n + ${part#*-} - ${part%-*} + 1)); else n=$((n + 1)); fi
  done
  echo $n
}
ncores=$(count_cores "$server_cores")

work=$(mktemp -d /tmp/zavo-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Certificate (ECDSA P-256, as the development zavo.pem), token keys, the program with its files.
mkdir -p "$work/bin" "$work/config" "$work/run" "$work/nginx/logs"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem"
openssl req -new -x509 -key "$work/key.pem" -out "$work/cert.pem" -days 2 -subj /CN=local.ledgro.localhost \
  -addext subjectAltName=DNS:local.ledgro.localhost 2>/dev/null
cat "$work/cert.pem" "$work/key.pem" >"$work/bin/zavo.pem"
cp "$build/bin/zavo" "$work/bin/"
[ -f "$build/bin/libzavo-twain-dsm.so" ] && cp "$build/bin/libzavo-twain-dsm.so" "$work/bin/"
"$build/bin/zavo-token" keygen --private "$work/site-key.pem" --public "$work/bin/zavo_auth.pem" 2>/dev/null
export ZAVO_BENCH_TOKEN
ZAVO_BENCH_TOKEN=$("$build/bin/zavo-token" issue --key "$work/site-key.pem" 2>/dev/null)
cc -O2 -shared -fPIC -o "$work/TlsHandshakeShim.so" "$here/TlsHandshakeShim.c" -ldl

cat >"$work/nginx/nginx.conf" <<NGINX
worker_processes $ncores;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log notice;
events { worker_connections 1024; }
http {
  # One line per answer, as zavo's access log has.
  access_log $work/nginx/logs/access.log combined;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    ssl_session_cache shared:SSL:10m;
    ssl_session_tickets on;
    # Debian's nginx 1.22 offers only TLS 1.2 by default, whose resumption skips the key
    # exchange; zavo negotiates TLS 1.3 (OpenSSL's default), so nginx must offer it too.
    ssl_protocols $nginx_protocols;
    location = /api { default_type text/html; return 200 '{ "response":"success" }'; }
  }
}
NGINX

# Waits (bounded) for a line in a log file, reading it as it grows.
wait_for_line() {
  local fd tail_pid found=1
  exec {fd}< <(exec timeout 30 tail -n +1 -F "$1" 2>/dev/null)
  tail_pid=$!
  grep -q -m1 "$2" <&"$fd" && found=0
  kill "$tail_pid" 2>/dev/null || true
  exec {fd}<&-
  return $found
}

HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run taskset -c "$server_cores" \
  "$work/bin/zavo" --headless >"$work/zavo.out" 2>&1 &
zavo_pid=$!
pids+=("$zavo_pid")
wait_for_line "$work/config/Zavo-Log.txt" "SSL Session" || { echo "zavo did not start:" >&2; cat "$work/config/Zavo-Log.txt" >&2; exit 1; }
taskset -c "$server_cores" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/stderr" &
nginx_pid=$!
pids+=("$nginx_pid")
wait_for_line "$work/nginx/logs/error.log" "start worker process" || { echo "nginx did not start" >&2; exit 1; }


# CPU seconds (user + system) of a process and its children's threads so far.
cpu_ticks() {
  local total=0 p
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    read -ra f <"/proc/$p/stat"
    total=$((total + f[13] + f[14]))
  done
  echo $total
}
voluntary_switches() {
  local total=0 s
  for s in /proc/"$1"/task/*/status; do
    total=$((total + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$s")))
  done
  echo $total
}
server_pids() {
  if [ "$1" = zavo ]; then echo "$zavo_pid"; else echo "$nginx_pid $(pgrep -P "$nginx_pid" | tr '\n' ' ')"; fi
}

run_wrk() {  # mode url seconds clients
  local resume=1 n=${4:-$clients} t
  [ "$1" = resumed ] || resume=0
  [ "$1" = single ] && n=1
  # One wrk thread per client, at most one per wrk core.
  t=$((n < nwrk ? n : nwrk))
  ZAVO_BENCH_RESUME=$resume ZAVO_BENCH_TLS_STATS=$work/tls-stats LD_PRELOAD=$work/TlsHandshakeShim.so taskset -c "$wrk_cores" wrk -t"$t" -c"$n" -d"$3"s --timeout 5s --latency \
    -s "$here/post.lua" "$2" 2>&1 | grep '^RESULT' || true
}

declare -A result notes
hz=$(getconf CLK_TCK)
modes=${MODES:-full resumed single}
rounds=${ROUNDS:-1}
client_counts=${CLIENT_COUNTS:-$clients}
nwrk=$(count_cores "$wrk_cores")
# perf stat over a server's processes for the measured run: per request, "cs futex poll yield".
stat_start() {  # pids output
  command -v perf >/dev/null || return 0
  perf stat -x, -e context-switches,syscalls:sys_enter_futex,syscalls:sys_enter_poll,syscalls:sys_enter_sched_yield \
    -p "$(tr ' ' '\n' <<<"$1" | grep . | paste -sd,)" -o "$2" -- sleep "$duration" >/dev/null 2>&1 &
  stat_pid=$!
}
stat_per_request() {  # output requests
  [ -s "$1" ] || return 0
  awk -F, -v n="$2" '$3 ~ /context-switches/ {c=$1} $3 ~ /futex/ {f=$1} $3 ~ /_poll$/ {p=$1} $3 ~ /sched_yield/ {y=$1}
    END {printf "cs/req=%.2f futex/req=%.2f poll/req=%.2f yield/req=%.2f", c / n, f / n, p / n, y / n}' "$1"
}
# The cases: each mode at each client count (single: one client).
cases=()
for mode in $modes; do
  if [ "$mode" = single ]; then cases+=("single,1"); continue; fi
  for n in $client_counts; do cases+=("$mode,$n"); done
done
field() { sed -E "s/.* $2=([0-9.]+).*/\1/" <<<"$1"; }
status=0
# One measured run of a server in a case; appends its figures to $work/rounds.
measure() {  # case server round
  local mode=${1%,*} n=${1#*,} server=$2 url sp t0 t1 v0 v1 line extra reqs cpu
  if [ "$server" = zavo ]; then url=https://127.0.0.1:60342/api; else url=https://127.0.0.1:$nginx_port/api; fi
  run_wrk "$mode" "$url" 2 "$n" >/dev/null
  : >"$work/nginx/logs/access.log"
  sp=$(server_pids "$server")
  t0=$(cpu_ticks $sp)
  [ "$server" = zavo ] && v0=$(voluntary_switches "$zavo_pid")
  perf_pid=""
  stat_pid=""
  rm -f "$work/stat"
  stat_start "$sp" "$work/stat"
  if [ -n "${PROFILE:-}" ] && [ "$server" = zavo ] && [ "$3" = 1 ]; then
    perf record -q -F 499 -g -p "$zavo_pid" -o "$work/perf-$mode.data" -- sleep "$duration" >/dev/null 2>&1 &
    perf_pid=$!
  fi
  line=$(run_wrk "$mode" "$url" "$duration" "$n")
  [ -n "$perf_pid" ] && wait "$perf_pid"
  [ -n "$stat_pid" ] && wait "$stat_pid"
  t1=$(cpu_ticks $sp)
  [ -n "$line" ] || { echo "wrk gave no result for $server/$1" >&2; exit 1; }
  cpu=$(( (t1 - t0) * 100 / hz / duration ))
  extra="cpu=${cpu}% $(cat "$work/tls-stats" 2>/dev/null)"
  reqs=$(field "$line" requests)
  if [ "$server" = zavo ]; then
    v1=$(voluntary_switches "$zavo_pid")
    extra="$extra switches/req=$(awk -v a=$((v1 - v0)) -v b="$reqs" 'BEGIN {printf "%.2f", a / b}')"
  fi
  extra="$extra $(stat_per_request "$work/stat" "$reqs")"
  errors=$(( $(field "$line" err_connect) + $(field "$line" err_read) + $(field "$line" err_write) + $(field "$line" err_status) + $(field "$line" err_timeout) ))
  wrong=$(field "$line" wrong)
  printf '%-3s %-8s %4s %-6s %9s %8.2f %8.2f %6s  %s\n' "$3" "$mode" "$n" "$server" "$(field "$line" rps)" \
    "$(awk -v u="$(field "$line" p50_us)" 'BEGIN {print u / 1000}')" \
    "$(awk -v u="$(field "$line" p99_us)" 'BEGIN {print u / 1000}')" "$errors" "wrong=$wrong $extra"
  if [ "$wrong" != 0 ] || [ "$errors" != 0 ] || [ "$(field "$line" answers)" != "$reqs" ]; then
    echo "  FAIL: $server/$1: not every answer was the ping text" >&2
    status=1
  fi
  echo "$1 $server $3 $(field "$line" rps) $(field "$line" p99_us) $extra" >>"$work/rounds"
}

echo
echo "Endpoint benchmark: new TLS connection per request, ${duration}s per run, $rounds round(s), servers in turn"
echo "server cores $server_cores ($ncores; nginx workers $ncores, zavo 10 workers), wrk cores $wrk_cores"
printf '%-3s %-8s %4s %-6s %9s %8s %8s %6s  %s\n' rnd mode cli server req/s p50_ms p99_ms errors notes
: >"$work/rounds"
for ((r = 1; r <= rounds; r++)); do
  for c in "${cases[@]}"; do
    # Which server goes first alternates, so that neither always meets the other's leftovers.
    if ((r % 2)); then order="zavo nginx"; else order="nginx zavo"; fi
    for server in $order; do measure "$c" "$server" "$r"; done
  done
done

# Medians over the rounds with the spread (lowest-highest); ratios are taken per round.
echo
echo "Medians of $rounds round(s) (lowest-highest): req/s, zavo/nginx, zavo p99, zavo's and nginx's context switches and futex calls a request"
for c in "${cases[@]}"; do
  awk -v c="$c" '
    function med(a, k,   i, j, t) { for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2 }
    function spread(a, k, fmt) { med(a, k); return sprintf(fmt " (" fmt "-" fmt ")", med(a, k), a[1], a[k]) }
    function num(key,   i) { for (i = 1; i <= NF; i++) if (index($i, key "=") == 1) return substr($i, length(key) + 2) + 0; return 0 }
    $1 == c && $2 == "zavo" { zr[$3] = $4; zp[++nz] = $5 / 1000; zc[nz] = num("cs/req"); zf[nz] = num("futex/req"); zv[nz] = num("switches/req") }
    $1 == c && $2 == "nginx" { nr[$3] = $4; nc[++nn] = num("cs/req"); nf[nn] = num("futex/req") }
    END {
      for (r in zr) if (r in nr) { ratio[++k] = zr[r] / nr[r]; z[k] = zr[r]; g[k] = nr[r] }
      if (k == 0) exit
      split(c, m, ",")
      printf "  %-8s %4d clients: zavo %s, nginx %s req/s, zavo/nginx %s, zavo p99 %s ms, cs/req %s vs %s (zavo voluntary %s), futex/req %s vs %s\n",
        m[1], m[2], spread(z, k, "%.0f"), spread(g, k, "%.0f"), spread(ratio, k, "%.2f"), spread(zp, nz, "%.1f"),
        spread(zc, nz, "%.2f"), spread(nc, nn, "%.2f"), spread(zv, nz, "%.2f"), spread(zf, nz, "%.2f"), spread(nf, nn, "%.2f")
    }' "$work/rounds"
done
if [ -n "${PROFILE:-}" ]; then
  [ -n "${PROFILE_DIR:-}" ] && mkdir -p "$PROFILE_DIR" && cp "$work"/perf-*.data "$PROFILE_DIR/"
  for mode in $modes; do
    echo "== zavo's time by library, $mode (perf, self time)"
    perf report -i "$work/perf-$mode.data" --no-children --sort dso --stdio 2>/dev/null |
      grep -E '^ +[0-9.]+%' | sed -E 's/ +$//' | head -8 || true
    echo "== zavo's hottest symbols, $mode (perf, self time)"
    perf report -i "$work/perf-$mode.data" --no-children --sort dso,symbol --stdio 2>/dev/null |
      grep -E '^ +[0-9.]+%' | sed -E 's/ +$//' | cut -c1-110 | head -25 || true
  done
fi
echo "(wrk's latency runs from writing the request to the end of the answer; connect and handshake"
echo " precede it. Per-request time including them is about clients / req/s.)"
exit $status
