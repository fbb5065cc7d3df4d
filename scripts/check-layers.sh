#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer (or of a peer) than its own;
# the order is scripts/layers.txt. Reads the tracked files of the working tree. Both forms of
# include count: "x/y.h", and <x/y.h> when the tree has that file (a system header such as
# <net/if.h> is not our net/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
files=$(git ls-files '*.cpp' '*.h' '*.c')
printf '%s\n' "$files" | awk -v layers="scripts/layers.txt" '
BEGIN {
    rank = 0
    while ((getline line < layers) > 0) {
        sub(/#.*/, "", line)
        n = split(line, names, /[ \t]+/)
        found = 0
        for (i = 1; i <= n; i++) if (names[i] != "") { level[names[i]] = rank; found = 1 }
        if (found) rank++
    }
}
# The layer folder of a path: its longest listed prefix.
function folder(path,    best, f) {
    best = ""
    for (f in level) if (index(path, f "/") == 1 && length(f) > length(best)) best = f
    return best
}
# First the list of tracked files (standard input), then each of them.
FILENAME == "-" { tracked[$0] = 1; next }
FNR == 1 { own = folder(FILENAME) }
own != "" && /^[ \t]*#[ \t]*include[ \t]*["<]/ {
    target = $0
    angle = (target ~ /^[ \t]*#[ \t]*include[ \t]*</)
    sub(/^[^"<]*["<]/, "", target); sub(/[">].*$/, "", target)
    if (angle && !(target in tracked)) next
    other = folder(target)
    if (other != "" && other != own && level[other] >= level[own]) {
        printf "%s:%d: %s (layer %s) includes %s (layer %s)\n", FILENAME, FNR, own, level[own], target, level[other]
        bad = 1
    }
}
END { exit bad }
' - $files
