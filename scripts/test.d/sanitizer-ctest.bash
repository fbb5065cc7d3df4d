# Sourced by the sanitizer steps: runs the CTest suites of one build folder in two passes.
# The end-to-end executables (tests_*_e2e) bind the endpoint's fixed port, so their tests run
# after the others: side by side where each has a network namespace of its own, else one at a
# time; the rest run in parallel. Doing this here rather than trusting the
# tests' RESOURCE_LOCK keeps the steps right whatever the test properties say.
#   zavo_run_ctest BUILD_DIR JOBS [EXECUTABLE_REGEX]
zavo_run_ctest() {
  local dir=$1 jobs=$2 exes=${3:-.}
  local json
  json=$(cd "$dir" && ctest --show-only=json-v1)
  # Test names are Suite.Test or Prefix/Suite.Test/Param; a suite belongs to one executable, the
  # first word of the test's command after the network runner of the end-to-end tests.
  local pick='.tests[] | {name, exe: ([(.command // [])[] | split("/") | last | select(. != "in-own-network.sh")][0] // ""),
                          isolated: (((.command // [""])[0] // "") | endswith("/in-own-network.sh"))}
              | select(.exe | test($exes))
              | {suite: (.name | sub("^[^./]*/"; "") | split(".")[0]), e2e: (.exe | test("_e2e$")), isolated}'
  local unit e2e
  unit=$(jq -r --arg exes "$exes" "[$pick | select(.e2e | not) | .suite] | unique | join(\"|\")" <<<"$json") || return 1
  e2e=$(jq -r --arg exes "$exes" "[$pick | select(.e2e) | .suite] | unique | join(\"|\")" <<<"$json") || return 1
  # End-to-end tests that each run in a network namespace of their own run side by side too.
  local isolated
  isolated=$(jq -r --arg exes "$exes" "[$pick | select(.e2e) | .isolated] | all" <<<"$json") || return 1
  if [ -z "$unit$e2e" ]; then
    echo "no tests of executables matching $exes in $dir" >&2
    return 1
  fi
  local status=0
  if [ -n "$unit" ]; then
    local skip=()
    [ -n "$e2e" ] && skip=(-E "^([^./]*/)?($e2e)\\.")
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900 -R "^([^./]*/)?($unit)\\." "${skip[@]}") || status=1
  fi
  if [ -n "$e2e" ]; then
    # The machine-wide port lock too, as the test command takes it, unless the caller holds it.
    local lock=(flock /tmp/zavo-port-60342.lock) e2e_jobs=1
    if [ "$isolated" = true ]; then
      lock=() e2e_jobs=$jobs
    elif ! command -v flock >/dev/null || [ -n "${ZAVO_PORT_LOCK_HELD:-}" ]; then
      lock=()
    fi
    (cd "$dir" && "${lock[@]}" ctest --output-on-failure -j "$e2e_jobs" --timeout 900 -R "^([^./]*/)?($e2e)\\.") || status=1
  fi
  return $status
}
