#!/usr/bin/env bash
# objdump's view of the built programs: their subsystem (2 a windowed program, 3 a console one;
# zavo.exe stays 3 until the Windows suites can end a windowed one, app/CMakeLists.txt), each with an icon, its icon group, version information and a manifest
# (resource types 3, 14, 16 and 24) in its resource directory.
#   objdump-image.sh OBJDUMP ZAVO_SUBSYSTEM ZAVO_EXE TOOL_EXE...
set -uo pipefail
objdump=$1 zavo_subsystem=$2 zavo=$3
shift 3
status=0
check() {  # FILE SUBSYSTEM
  local dump types ok=1
  dump=$("$objdump" -p "$1") || { echo "FAIL $1: objdump cannot read it"; status=1; return; }
  if ! grep -Eq "^Subsystem[[:space:]]+0000000$2[[:space:]]" <<<"$dump"; then
    echo "FAIL $1: $(grep '^Subsystem' <<<"$dump"), not subsystem $2"
    ok=0
  fi
  # The type table's own entries are the ones three spaces in.
  types=$(sed -n '/^The .rsrc Resource Directory section/,$ s/^[0-9a-f]*   Entry: ID: 0x\([0-9a-f]*\),.*/\1/p' <<<"$dump" |
    tr '\n' ' ')
  if [ "$types" != "000003 00000e 000010 000018 " ]; then
    echo "FAIL $1: resource types '${types}', not icon, icon group, version and manifest"
    ok=0
  fi
  if [ $ok -eq 1 ]; then
    echo "ok $1: subsystem $2, resource types $types"
  else
    status=1
  fi
}
check "$zavo" "$zavo_subsystem"
for tool in "$@"; do
  check "$tool" 3
done
exit $status
