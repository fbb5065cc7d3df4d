#!/usr/bin/env bash
# The site operator's folder for the Windows installer (scripts/windows/deployment-check.sh): a
# table of folders and whether the check lets the build go on, and installer.sh stopping with the
# reason, before it makes anything, for a relative path.
set -euo pipefail
src=${ZAVO_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$src/scripts/windows/deployment-check.sh"

passed=0
failed=0
# check NAME EXPECT(pass|fail) FOLDER [WORDS]: WORDS must be in what a failing check says.
check() {
  local name=$1 expect=$2 folder=$3 words=${4:-} got
  if check_deployment_folder "$folder" 2>"$work/$name.err"; then got=pass; else got=fail; fi
  if [ "$got" = "$expect" ] && { [ -z "$words" ] || grep -qF -- "$words" "$work/$name.err"; }; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $name: expected $expect, got $got"
    cat "$work/$name.err"
  fi
}

mkdir -p "$work/key-only" "$work/all" "$work/no-key" "$work/pem-folder/zavo.pem"
touch "$work/key-only/zavo_auth.pem" "$work/all/zavo_auth.pem" "$work/all/zavo.ini" "$work/all/zavo.pem"
touch "$work/no-key/zavo.ini" "$work/pem-folder/zavo_auth.pem"

check key_alone              pass "$work/key-only"
check key_profile_and_pem    pass "$work/all"
check relative_path          fail "key-only"               "must be an absolute path, not 'key-only'"
check dot_relative_path      fail "./key-only"             "must be an absolute path"
check missing_folder         fail "$work/missing"          "$work/missing is not a folder"
check a_file_not_a_folder    fail "$work/all/zavo.ini"     "is not a folder"
check without_the_site_key   fail "$work/no-key"           "has no zavo_auth.pem"
check a_folder_named_zavo_pem fail "$work/pem-folder"      "zavo.pem cannot be read"

# The whole script: a relative folder stops it with the reason, and no installer is made.
mkdir -p "$work/build/bin"
if (cd "$work" && bash "$src/scripts/windows/installer.sh" "$work/build" key-only) >"$work/run.out" 2>&1; then
  failed=$((failed + 1))
  echo "FAILED installer_with_relative_folder: the build went on"
elif ! grep -qF "ZAVO_DEPLOYMENT_DIR must be an absolute path, not 'key-only'" "$work/run.out" ||
  [ -e "$work/build/packages" ]; then
  failed=$((failed + 1))
  echo "FAILED installer_with_relative_folder:"
  cat "$work/run.out"
else
  passed=$((passed + 1))
fi

echo "deployment check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
