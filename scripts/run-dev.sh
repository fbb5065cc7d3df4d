#!/usr/bin/env bash
# The one command to try Zavo: installs what is missing, builds, creates the development files
# (token keys, a virtual scanner), makes and trusts the user's own certificates (the endpoint's
# and the demo site's), serves the demo page of the development site and starts zavo in the
# foreground with the development profile (zavo-dev.ini). Extra arguments are passed to zavo
# (for example --headless). The program alone is built: scripts/test.sh builds the tests and
# benchmarks (in build-test/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bin=$build/bin
"$root/scripts/setup.sh"
BUILD_DIR=$build "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVO_BUILD_TESTS=OFF
"$root/scripts/make-dev-files.sh" "$bin"

# Development names: browsers resolve every name under localhost to this computer by themselves.
endpoint_host=local.ledgro.localhost
site_host=app.ledgro.localhost
site_port=60343
page=https://$site_host:$site_port/

# The user's own certificates, each from an authority that can vouch for its one name only,
# trusted in the user's browsers. Made again when missing, for another name, or ending within
# 30 days; trust is idempotent.
data=$HOME/.local/share
[[ ${XDG_DATA_HOME:-} == /* ]] && data=$XDG_DATA_HOME
trust_changed=
ensure_certificate() {  # NAME HOST
  local file=$data/zavo/$1.pem out
  if ! openssl x509 -in "$file" -noout -checkend $((30 * 86400)) >/dev/null 2>&1 ||
     ! openssl x509 -in "$file" -noout -checkhost "$2" 2>/dev/null | grep -q 'does match'; then
    "$bin/zavo-cert" create --host "$2" --name "$1"
  fi
  out=$("$bin/zavo-cert" trust --host "$2" --name "$1")
  printf '%s\n' "$out"
  grep -Eq '^(added to|replaced in) ' <<<"$out" && trust_changed=1
  return 0
}
# A browser that runs while its trust changes reads it only when it starts again.
browser_running() {
  local name
  for name in chromium chrome firefox firefox-esr; do
    pgrep -u "$(id -u)" -x "$name" >/dev/null 2>&1 && return 0
  done
  return 1
}
was_running=
browser_running && was_running=1
ensure_certificate zavo "$endpoint_host"
ensure_certificate demo "$site_host"

# The demo site: its server sets the token cookie from its side, as a site does, with a token
# that expires in 12 hours, fresh for every page load (zavo runs with TokenFormat=expiring).
site_log=$build/demo-site.log
python3 "$root/examples/zavo-demo-site.py" --port "$site_port" --cert "$data/zavo/demo.pem" \
  --page "$root/examples/zavo-demo.html" --token-key "$bin/dev-site-token-key.pem" --token-lifetime 12h \
  --zavo-token "$bin/zavo-token" --cookie-domain ledgro.localhost 2>"$site_log" &
site_pid=$!
opener_pid=
cleanup() {
  kill "$site_pid" 2>/dev/null || true
  [ -n "$opener_pid" ] && kill "$opener_pid" 2>/dev/null || true
}
trap cleanup EXIT

config=$HOME/.config
[[ ${XDG_CONFIG_HOME:-} == /* ]] && config=$XDG_CONFIG_HOME
log=$config/Zavo-Log.txt

cat <<MSG

Zavo is starting on https://$endpoint_host:60342.
Its action log is $log. Stop it with Ctrl-C or the tray icon's Exit.
The demo site's server writes to $site_log.
MSG
if [ -n "$was_running" ] && [ -n "$trust_changed" ]; then
  echo "A browser was running while Zavo's certificates were trusted: restart it (close all its windows) before opening the page."
fi
echo "Demo page: $page"

# Once zavo listens (its log says so; at most 30 s), the page opens in the user's browser when
# there is a display.
listening() {
  local n
  n=$(grep -c "Listening for incoming connections" "$log" 2>/dev/null) || true
  echo "${n:-0}"
}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && command -v xdg-open >/dev/null; then
  before=$(listening)
  (
    for _ in $(seq 1 150); do
      if [ "$(listening)" -gt "$before" ]; then
        xdg-open "$page" >/dev/null 2>&1 || true
        exit 0
      fi
      sleep 0.2
    done
  ) &
  opener_pid=$!
fi
"$bin/zavo" "$bin/zavo-dev.ini" "$@"
