#!/usr/bin/env bash
# The tree window's figures in the real program, beside build/bench/tree_bench: ormile on a
# virtual display with the SQL-99 grammar, driven by the keyboard only (so that any build of
# the window can be measured the same way), each step timed from its key to the program's
# last use of CPU, with the program's memory (VmRSS) after it. Not part of the test run.
#
#   bench/tree_window_figures.sh [build/app/ormile [build/tools/ormile-tool [sql-99.bnf]]]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
ormile="$(realpath "${1:-$here/build/app/ormile}")"
tool="$(realpath "${2:-$here/build/tools/ormile-tool}")"
grammar="$(realpath "${3:-$here/../shared/data/sql-99.bnf}")"
source "$here/scripts/xvfb_session.sh"
xvfb_start
grammar_import "$tool" "$grammar" all
ormile_start "$ormile"

# Presses the keys (the last one timed) and waits until the program has used no CPU for
# half a second; prints what it took.
step() {
  local what="$1" t0
  shift
  for k in "${@:1:$#-1}"; do xdotool key "$k"; sleep 0.3; done
  t0=$(now)
  xdotool key "${@: -1}"
  local took
  took=$(settled "$t0")
  awk -v what="$what" -v s="$took" -v rss="$(rss)" \
    'BEGIN { printf "  %-44s %6.2f s   VmRSS %4d MiB\n", what, s, rss }'
}

echo "ormile: $ormile"
echo "  at start                                                VmRSS $(rss) MiB"
tree_window
sleep 0.5
echo "  the tree window open                                    VmRSS $(rss) MiB"
# Tab to the sheet and on to the explosion list; later back to the sheet, whose Right shows
# "Where Used" with the keyboard in its list.
step "Explosion list focused" Tab Tab
step "Shift+Down (Explode All, explosion)" shift+Down
step "Refresh Tree (pop-up menu), explosion" Menu t
step "Where Used shown" shift+Tab Right
# Find in the collapsed where-used tree: every match lies below collapsed nodes until found.
step "Find field open (Ctrl+F)" ctrl+f
xdotool type --delay 15 "table expression"
settled "$(now)" >/dev/null
step "F3, the next match (collapsed tree)" F3
step "Shift+F3, the previous one" shift+F3
step "Escape closes the field" Escape
step "Shift+Up (Collapse All) before exploding" shift+Up
step "Shift+Down (Explode All, where-used)" shift+Down
step "Refresh Tree (pop-up menu)" Menu t
step "Ctrl+Up on the last node, a leaf" End ctrl+Up
step "Ctrl+Up on the first node, expanded" Home ctrl+Up
step "Ctrl+Right on it (one level)" ctrl+Right
step "Shift+Up (Collapse All)" shift+Up
echo "  peak                                                    VmHWM $(peak) MiB"
