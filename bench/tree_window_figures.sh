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
work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
for _ in $(seq 1 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORM

cd "$work"
"$tool" import "$grammar" --part-name Foundation >/dev/null
"$tool" elements 1 >/dev/null 2>&1
"$tool" structure 1 >/dev/null 2>&1
"$ormile" >/dev/null 2>&1 &
app_pid=$!
for _ in $(seq 1 100); do
  frame="$(xdotool search --name '^Ormile$' 2>/dev/null | head -1 || true)"
  [ -n "$frame" ] && break
  sleep 0.1
done
sleep 1
eval "$(xdotool getwindowgeometry --shell "$frame")"

rss() { awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$app_pid/status"; }
peak() { awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$app_pid/status"; }
cpu() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
now() { date +%s.%N; }
# Presses the keys (the last one timed) and waits until the program has used no CPU for
# half a second; prints what it took.
step() {
  local what="$1" last changed c t t0
  shift
  for k in "${@:1:$#-1}"; do xdotool key "$k"; sleep 0.3; done
  t0=$(now)
  xdotool key "${@: -1}"
  last=$(cpu)
  changed=$(now)
  while :; do
    sleep 0.02
    c=$(cpu)
    t=$(now)
    if [ "$c" != "$last" ]; then
      last=$c
      changed=$t
    elif awk "BEGIN { exit !($t - $changed >= 0.5) }"; then
      break
    fi
  done
  awk -v what="$what" -v s="$(awk "BEGIN { print $changed - $t0 }")" -v rss="$(rss)" \
    'BEGIN { printf "  %-44s %6.2f s   VmRSS %4d MiB\n", what, s, rss }'
}

echo "ormile: $ormile"
echo "  at start                                                VmRSS $(rss) MiB"
xdotool mousemove --sync $((X + 55)) $((Y + 8)) click 1  # "Ormile" on the menu bar
sleep 0.7
xdotool mousemove --sync $((X + 60)) $((Y + 26)) click 1
sleep 2
echo "  the tree window open                                    VmRSS $(rss) MiB"
# Tab to the sheet and on to the explosion list; later back to the sheet, whose Right shows
# "Where Used" with the keyboard in its list.
step "Explosion list focused" Tab Tab
step "Shift+Down (Explode All, explosion)" shift+Down
step "Refresh Tree (pop-up menu), explosion" Menu t
step "Where Used shown" shift+Tab Right
step "Shift+Down (Explode All, where-used)" shift+Down
step "Refresh Tree (pop-up menu)" Menu t
step "Ctrl+Up on the last node, a leaf" End ctrl+Up
step "Ctrl+Up on the first node, expanded" Home ctrl+Up
step "Ctrl+Right on it (one level)" ctrl+Right
step "Shift+Up (Collapse All)" shift+Up
echo "  peak                                                    VmHWM $(peak) MiB"
