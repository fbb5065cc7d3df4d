#!/usr/bin/env bash
# scripts/check-layers.sh against small trees of its own: each case adds one file to a tree that
# passes and says whether the check must now fail. Runs the checker and the layer order of this
# source tree (ZAVO_SOURCE_DIR, else the tree around this file).
set -euo pipefail
src=${ZAVO_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree with one header in each layer the cases include.
make_tree() {
  local tree=$1
  mkdir -p "$tree/scripts"
  cp "$src/scripts/check-layers.sh" "$src/scripts/layers.txt" "$tree/scripts/"
  for h in platform/Base.h platform/ui/Window.h net/Socket.h gateway/Gate.h app/App.h tools/zavo-cert/Cert.h; do
    mkdir -p "$tree/$(dirname "$h")"
    echo "#pragma once" >"$tree/$h"
  done
  git -C "$tree" init -q
  git -C "$tree" add -A
}

passed=0
failed=0
# check NAME EXPECT(pass|fail) FILE LINE: the tree with FILE holding LINE.
check() {
  local name=$1 expect=$2 file=$3 line=$4 tree="$work/$1" got
  make_tree "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/$file"
  git -C "$tree" add -A
  if "$tree/scripts/check-layers.sh" >"$tree.out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" = "$expect" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $name: expected $expect, got $got"
    cat "$tree.out"
  fi
}

check downward_include                pass http/Server.cpp             '#include "net/Socket.h"'
check quoted_upward_include           fail net/Socket.cpp              '#include "gateway/Gate.h"'
check angle_upward_include            fail net/Socket.cpp              '#include <gateway/Gate.h>'
check angle_system_header             pass platform/Socket.cpp         '#include <net/if.h>'
check tool_library_includes_app       fail tools/zavo-cert/Cert.cpp    '#include "app/App.h"'
check tool_library_angle_includes_app fail tools/zavo-cert/Cert.cpp    '#include <app/App.h>'
check app_includes_tool_library       pass app/App.cpp                 '#include "tools/zavo-cert/Cert.h"'
check platform_includes_ui_room       fail platform/posix/Base.cpp     '#include "platform/ui/Window.h"'
check ui_room_includes_platform       pass platform/ui/posix/Window.cpp '#include "platform/Base.h"'
check system_folder_includes_upward   fail net/win32/Socket.cpp        '#include "gateway/Gate.h"'

echo "layer check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
