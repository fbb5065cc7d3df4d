# Sourced by the benchmarks that talk to a private zavo through its endpoint on port 60342:
#   private_zavo_folder NAME          WORK: a new folder /tmp/zavo-bench-NAME-*, removed (and the
#                                     zavo in it ended) when the script exits
#   private_zavo_files BIN FILE...    copies zavo and FILEs of BIN into WORK/bin, with a throwaway
#                                     certificate and token key; TOKEN: a valid token
#   private_zavo_start                starts it headless, its data folders in WORK, and waits for
#                                     its listener; ZAVO_PID
#   call COMMAND [ARGS] [OUT]         one scan-module command (OUT: default WORK/answer.txt);
#                                     prints its time in seconds
#   kib FIELD                         a figure of zavo's /proc/PID/status, in KiB (VmRSS, VmHWM)

private_zavo_folder() {
    WORK=$(mktemp -d "/tmp/zavo-bench-$1-XXXXXX")
    ZAVO_PID=
    trap private_zavo_cleanup EXIT
}

private_zavo_cleanup() {
    [[ -n $ZAVO_PID ]] && kill "$ZAVO_PID" 2>/dev/null && wait "$ZAVO_PID" 2>/dev/null || true
    rm -rf "$WORK"
}

private_zavo_files() {
    local bin=$1 file
    shift
    mkdir -p "$WORK/bin" "$WORK/config" "$WORK/run"
    cp "$bin/zavo" "$WORK/bin/"
    for file in "$@"; do cp "$bin/$file" "$WORK/bin/"; done
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$WORK/key.pem" -out "$WORK/cert.pem" \
        -subj /CN=local.ledgro.localhost -days 1 2>/dev/null
    cat "$WORK/cert.pem" "$WORK/key.pem" >"$WORK/bin/zavo.pem"
    "$bin/zavo-token" keygen --private "$WORK/site.pem" --public "$WORK/bin/zavo_auth.pem" >/dev/null
    TOKEN=$("$bin/zavo-token" issue --key "$WORK/site.pem")
}

private_zavo_start() {
    HOME=$WORK XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK/run DISPLAY= \
        "$WORK/bin/zavo" --headless >"$WORK/zavo.out" 2>"$WORK/zavo.err" &
    ZAVO_PID=$!
    for _ in $(seq 200); do
        grep -q "SSL Session timeout will be 300 seconds" "$WORK/config/Zavo-Log.txt" 2>/dev/null && break
        sleep 0.1
    done
}

call() {
    curl -sk --max-time 60 --resolve local.ledgro.localhost:60342:127.0.0.1 https://local.ledgro.localhost:60342/api \
        -H "Referer: https://app.ledgro.localhost/page.html" -b "clientAuthToken=$TOKEN" \
        -d "namespace=scan&command=$1${2:+&$2}" -o "${3:-$WORK/answer.txt}" -w '%{time_total}\n'
}

kib() { awk '/^'"$1"':/ { print $2 }' "/proc/$ZAVO_PID/status"; }
