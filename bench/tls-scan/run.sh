#!/usr/bin/env bash
# What the endpoint offers in TLS: protocols, suites and their order, scanned with Debian's sslscan
# against a zavo started with development files in a folder of its own.
# Binds the fixed port 60342: run it under  flock /tmp/zavo-port-60342.lock bench/tls-scan/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
command -v sslscan >/dev/null || "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" zavo zavo-token zavo_twain_dsm >/dev/null
"$root/scripts/make-dev-files.sh" "$build/bin" >/dev/null

work=$(mktemp -d /tmp/zavo-tls-scan.XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    timeout 30 tail --pid="$pid" -f /dev/null || kill -KILL "$pid"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cp "$build/bin/zavo" "$build/bin/libzavo-twain-dsm.so" "$build/bin/zavo.pem" "$build/bin/zavo_auth.pem" "$work/bin/"
HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime "$work/bin/zavo" --headless >"$work/stdout" 2>&1 &
pid=$!
timeout 30 grep -q -m1 "Listening for incoming connections" <(tail -F "$work/config/Zavo-Log.txt" 2>/dev/null)

# sslscan prints the accepted suites in the server's order of preference.
sslscan --no-colour --no-heartbleed --no-compression --no-fallback 127.0.0.1:60342 |
  sed -n '/SSL\/TLS Protocols/,/Server Key Exchange Group/p'
