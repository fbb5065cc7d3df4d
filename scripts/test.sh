#!/usr/bin/env bash
# The one command that installs what is missing, builds and runs the whole test suite.
# Fails when any test fails. Extra steps (fuzz runs, sanitizer builds) live in scripts/test.d/.
#   --quick   the main suite only, for the developer at work (CI runs everything)
set -euo pipefail
quick=""
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build-test}
"$root/scripts/setup.sh"
# No file may include a folder above its own layer (scripts/layers.txt).
"$root/scripts/check-layers.sh"
"$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVO_BUILD_TESTS=ON
"$root/scripts/make-dev-files.sh" "$BUILD_DIR/bin"
# The endpoint's tests share one fixed port. Where the system allows network namespaces each runs
# in one of its own (cmake/ZavoLibrary.cmake), side by side with the others and with any other run
# on the machine. Elsewhere CTest keeps them apart with a resource lock, and the lock file keeps
# this run apart from any other run on the machine.
# A caller that already holds it says so with ZAVO_PORT_LOCK_HELD=1 (it would wait for itself).
lock=(flock /tmp/zavo-port-60342.lock)
if "$root/scripts/in-own-network.sh" true 2>/dev/null || ! command -v flock >/dev/null ||
  [ -n "${ZAVO_PORT_LOCK_HELD:-}" ]; then
  lock=()
fi
(cd "$BUILD_DIR" && "${lock[@]}" ctest --output-on-failure -j "${CTEST_JOBS:-$(nproc)}" --timeout 900)
status=0
[ -n "$quick" ] && exit 0
failed=()
for step in "$root"/scripts/test.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step")"
  (cd "$root" && bash "$step") || failed+=("$(basename "$step")")
done
# Repeated last, so that the end of a long log says which step failed.
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed steps: ${failed[*]}"
  status=1
fi
exit $status
