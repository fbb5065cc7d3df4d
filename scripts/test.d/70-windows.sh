#!/usr/bin/env bash
# The Windows build: dependencies from Debian's source packages (cached between runs), the
# cross-built suites run under Wine (scripts/windows/test.sh).
set -euo pipefail
exec bash "$(pwd)/scripts/windows/test.sh"
