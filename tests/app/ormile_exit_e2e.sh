#!/usr/bin/env bash
# End to end, under a window manager (openbox): the real ormile on the SQL-99 grammar, driven
# by real keys and clicks only, where a hurried user loses work.
#  - Escape in the tree window, pressed just after Explode All and again after closing the
#    find field, leaves the window open with its tree.
#  - Exit with an edited form: "Save Record" is asked once; Cancel keeps the program and
#    the edit; a second Exit asks again; Yes saves the part and the program ends at once,
#    cleanly.
# Usage: ormile_exit_e2e.sh ORMILE ORMILE_TOOL CLIPBOARD_TEXT SQL99_BNF SCREENSHOT_DIR
set -euo pipefail
ormile="$1"
tool="$2"
clipboard="$3"
grammar="$4"
shots="$5"
mkdir -p "$shots"
source "$(dirname "$0")/../../scripts/xvfb_session.sh"
xvfb_start
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
trap 'kill $wm_pid 2>/dev/null || true; xvfb_cleanup' EXIT
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
grammar_import "$tool" "$grammar" all
ormile_start "$ormile"
snap() { shot "$shots/$1.png"; }
fail() { echo "$1"; snap "exit_e2e_failure"; cat "$work/ormile.log"; exit 1; }
running() { kill -0 "$app_pid" 2>/dev/null; }
boxes() { xdotool search --onlyvisible --name '^Save Record$' 2>/dev/null | wc -l; }
# Waits until `boxes` shows a "Save Record" box; fails after 10 seconds.
wait_box() {
  for _ in $(seq 1 100); do [ "$(boxes)" -ge 1 ] && return 0; sleep 0.1; done
  fail "no \"Save Record\" box came ($1)"
}
# The tree window's BNF text box, selected and copied: empty when the window is gone.
bnf_text() {
  click 392 104
  keys ctrl+a ctrl+c
  "$clipboard" 2>/dev/null || true
}

# The tree window: where-used list, Explode All, then Escape twice at once.
tree_window
keys Tab Right
xdotool key shift+Down key Escape key Escape
sleep 2
snap exit_e2e_tree_after_escape
[ -n "$(bnf_text)" ] || fail "Escape after Explode All closed the tree window"
echo "Escape after Explode All: the tree window stays"
# Find, typed, Escape closes the field, a second Escape closes nothing.
keys ctrl+f
typed "query spec"
keys Escape Escape
sleep 1
[ -n "$(bnf_text)" ] || fail "a second Escape after the find field closed the tree window"
echo "Escape after closing the find field: the tree window stays"

# "SQL Parts", "&Insert", a name typed: then Exit.
menu_item 26
keys alt+i
sleep 1
typed "Exit road part"
snap exit_e2e_form
click 18 8
wait_box "first Exit"
sleep 1
[ "$(boxes)" -eq 1 ] || fail "Exit asked \"Save Record\" $(boxes) times at once"
snap exit_e2e_save_record
keys Escape   # Cancel
sleep 2
[ "$(boxes)" -eq 0 ] || fail "\"Save Record\" was asked again after Cancel"
running || fail "the program ended after Cancel"
xdotool search --onlyvisible --name '^Ormile$' >/dev/null || fail "the frame vanished after Cancel"
snap exit_e2e_after_cancel
echo "Exit, Cancel: the program and the form stay"

click 18 8
wait_box "second Exit"
keys alt+y
status=0
for _ in $(seq 1 100); do running || break; sleep 0.1; done
running && fail "the program did not end within 10 seconds of Yes"
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
grep -q "did not close in time" "$work/ormile.log" && fail "a window lingered"
saved=$(sqlite3 "$work/SQLParts.TPS" "SELECT count(*) FROM SQLParts WHERE PartName = 'Exit road part'")
[ "$saved" = 1 ] || fail "the part was not saved by Yes ($saved)"
echo "Exit, Yes: the part saved, the program ended"
echo "ok"
