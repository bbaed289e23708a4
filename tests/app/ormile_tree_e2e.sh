#!/usr/bin/env bash
# End to end: the tree window of the real ormile on a virtual display, on the SQL-99 grammar
# (imported, its elements and structure rows derived by ormile-tool), driven by real keyboard
# and mouse input only. It explodes the where-used tree (Shift+Down), refreshes it (pop-up
# menu, "Refresh Tree"), collapses a node by a click on its box, and reads the display fields
# back: the BNF text box's text, selected and copied as a user would, through the clipboard.
# What the fields must show comes from ormile-tool and the files. It prints the program's
# times (from the key to the last CPU use) and memory (VmRSS), ends the program through
# "Exit" and checks that it ended cleanly.
# Usage: ormile_tree_e2e.sh ORMILE ORMILE_TOOL CLIPBOARD_TEXT SQL99_BNF SCREENSHOT_DIR
set -euo pipefail
ormile="$1"
tool="$2"
clipboard="$3"
grammar="$4"
shots="$5"
mkdir -p "$shots"
work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and says which.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
for _ in $(seq 1 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORM

cd "$work"
"$tool" import "$grammar" --part-name Foundation >/dev/null
"$tool" elements 1 >/dev/null 2>&1
"$tool" structure 1 >/dev/null 2>&1
"$ormile" >"$work/ormile.log" 2>&1 &
app_pid=$!
frame=""
for _ in $(seq 1 100); do
  frame="$(xdotool search --name '^Ormile$' 2>/dev/null | head -1 || true)"
  [ -n "$frame" ] && break
  sleep 0.1
done
[ -n "$frame" ] || { echo "the frame did not appear"; cat "$work/ormile.log"; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$frame")"  # X, Y of the frame's client area

click() {  # x y, relative to the frame's client area
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
  sleep 0.5
}
key() {
  for k in "$@"; do xdotool key "$k"; sleep 0.3; done
}
rss() { awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$app_pid/status"; }
cpu() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
now() { date +%s.%N; }
# Waits until the program has used no CPU for half a second; prints the seconds from $1 to
# its last CPU use.
settled() {
  local last changed c t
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
  awk "BEGIN { printf \"%.2f\", $changed - $1 }"
}
# The text of the tree window's BNF text box, selected and copied as a user does it. The
# click that gives the box the keyboard goes to its top left margin, clear of its text: a
# click on a name of the text would follow it.
bnf_text() {
  click 392 104
  key ctrl+a ctrl+c
  "$clipboard" 2>/dev/null
}
# The BNF text of the production with this header, as the files hold it.
bnf_text_of() {
  sqlite3 "$work/X.tps" \
    "SELECT BNF_Text FROM X WHERE BNF_Header COLLATE BINARY = '${1//\'/\'\'}'"
}
expect_text_of() {  # header, what was done
  local shown expected
  shown="$(bnf_text)"
  expected="$(bnf_text_of "$1")"
  if [ "$shown" != "$expected" ]; then
    echo "after $2 the BNF text is not that of $1:"
    echo "shown:    $shown"
    echo "expected: $expected"
    exit 1
  fi
  echo "after $2: the BNF text of $1"
}
header_of_line() { sed -E 's/^[0-9]+ +//'; }

# The tree window from the menu; Tab to its sheet, Right to "Where Used": the keyboard goes
# to the where-used list.
base_rss=$(rss)
click 55 8
click 60 26
sleep 1.5
key Tab Right
open_rss=$(rss)

# Explode All (Shift+Down); End selects the last node, whose containing production the
# fields show.
t0=$(now)
xdotool key shift+Down
explode_time=$(settled "$t0")
explode_rss=$(rss)
last="$("$tool" where-used --all | tail -1 | header_of_line)"
key End
expect_text_of "$last" "Explode All and End"
import -window root "$shots/ormile_tree_where_used_exploded.png"

# Refresh Tree from the list's pop-up menu: every node expanded again, the selection kept.
click 100 126  # the first node, and the keyboard back in the list
t0=$(now)
xdotool key Menu
sleep 0.3
xdotool key t
refresh_time=$(settled "$t0" | awk -v menu=0.3 '{ printf "%.2f", $1 - menu }')
refresh_rss=$(rss)
click 100 126
key End
expect_text_of "$last" "Refresh Tree and End"

# A click on the box of the first node collapses it: the node below it is then the second
# production of the where-used list.
click 100 126
key Home
xdotool mousemove --sync $((X + 21)) $((Y + 126))
t0=$(now)
xdotool click 1
collapse_time=$(settled "$t0")
key Down
second="$("$tool" where-used | sed -n 2p | header_of_line)"
expect_text_of "$second" "a click on the first node's box and Down"
import -window root "$shots/ormile_tree_where_used_collapsed.png"

echo "figures of the real program (where-used tree of SQL-99):"
echo "  memory: $base_rss MiB at start, $open_rss MiB with the tree window," \
  "$explode_rss MiB after Explode All (+$((explode_rss - open_rss)) MiB)," \
  "$refresh_rss MiB after Refresh Tree"
echo "  Shift+Down to a settled window: $explode_time s; Refresh Tree: $refresh_time s;" \
  "collapse by a click: $collapse_time s"

click 18 8  # "E&xit"
status=0
for _ in $(seq 1 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "ormile did not end"; cat "$work/ormile.log"; exit 1
fi
wait "$app_pid" || status=$?
app_pid=""
echo "ormile ended with status $status"
[ "$status" -eq 0 ] || { cat "$work/ormile.log"; exit 1; }
echo "ok"
