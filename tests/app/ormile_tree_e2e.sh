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
source "$(dirname "$0")/../../scripts/xvfb_session.sh"
xvfb_start
grammar_import "$tool" "$grammar" all
ormile_start "$ormile"
key() { keys "$@"; }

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
tree_window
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

ormile_exit
echo "ok"
