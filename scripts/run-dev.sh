#!/usr/bin/env bash
# The one command to try Zavo: installs what is missing, builds, creates the development
# certificate, token keys and a virtual scanner, and starts zavo in the foreground.
# Extra arguments are passed to zavo (for example --headless).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
BUILD_DIR=$build "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$root/scripts/make-dev-files.sh" "$build/bin"
cat <<MSG

Zavo is starting on https://local.ledgro.test:60342 (map local.ledgro.test to 127.0.0.1 in /etc/hosts).
Its action log is \${XDG_CONFIG_HOME:-~/.config}/Zavo-Log.txt. Stop it with Ctrl-C or the tray icon's Exit.
Issue a client token for the development site with:
  $build/bin/zavo-token issue --key $build/bin/dev-site-token-key.pem
MSG
exec "$build/bin/zavo" "$@"
