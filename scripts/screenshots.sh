#!/usr/bin/env bash
# The README's screenshots, made anew from the real program on a virtual display: the frame,
# the tree window on the SQL-99 grammar, and a maintenance window. Builds first when asked.
#
#   scripts/screenshots.sh [OUTPUT_DIR]     (default docs/screenshots)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$here/docs/screenshots}")"
ormile="$here/build/app/ormile"
tool="$here/build/tools/ormile-tool"
grammar="$(realpath "$here/../shared/data/sql-99.bnf")"
[ -x "$ormile" ] && [ -x "$tool" ] || {
  bash "$here/scripts/setup.sh"
  cmake --preset default -S "$here" >/dev/null
  cmake --build --preset default --target ormile ormile-tool
}
mkdir -p "$out"
source "$here/scripts/xvfb_session.sh"
xvfb_start 1100x760x24
grammar_import "$tool" "$grammar" all
ormile_start "$ormile"

# The frame only, as the user sees it.
frame_shot() {  # name
  sleep 0.8
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$1.png"
  echo "$out/$1.png"
}

frame_shot frame

# The tree window: the explosion tree with a production exploded, the BNF text of one of its
# parts and the clause and part it belongs to.
tree_window
keys Tab Tab Down Down Down ctrl+Down Down Down Down Down
frame_shot tree-window

# A cut link under the mouse: its mark and the tip naming the production it would have
# recursed into.
xdotool mousemove --sync $((X + 150)) $((Y + 170))
sleep 1.5
frame_shot tree-cut-link

# Find: Ctrl+F, part of a name, Enter for the next match; the path to it opens.
keys ctrl+f
typed "query spec"
keys Return
frame_shot tree-find
keys Escape Escape

# "Collapse Knots" on the where-used tree's pop-up (its last item): one node per knot, the
# great knot's node (the seventh, after <1987> ... <1999>) exploded up to the statements.
click 118 92
xdotool mousemove --sync $((X + 120)) $((Y + 200)) click 3
sleep 1
keys Up Return Home Down Down Down Down Down Down ctrl+Down
frame_shot tree-collapse-knots

# "SQL Clauses, Components and BNF": the productions of a clause with their text.
menu_item 63
keys Tab Down Tab Down Down
frame_shot maintenance-window
keys Escape

# The Diagram tab beside the BNF text: <query specification>, and the list idiom of
# <column name list> drawn as one loop. Find selects the production; the Diagram tab is the
# sheet's third.
tree_window
diagram_of() {  # text to find, screenshot name
  keys ctrl+f
  typed "$1"
  keys Return Escape
  click 190 92
  frame_shot "$2"
}
diagram_of "query specification" tree-diagram-query-specification
diagram_of "column name list" tree-diagram-column-name-list
keys Escape
ormile_exit >/dev/null

# The grammar book in a browser (headless Chromium, when it is installed): <query
# specification> and the productions after it, cut from the book with the book's own head
# (a browser started headless draws a page of 1 257 diagrams at its top only).
if command -v chromium >/dev/null; then
  (cd "$work" && "$tool" book --width 900 >book.html)
  from=$(($(grep -n '<h3>&lt;query specification&gt; ::=' "$work/book.html" | cut -d: -f1) - 1))
  to=$(awk -v from="$from" 'NR >= from && /<\/section>/ && ++n == 4 { print NR; exit }' \
    "$work/book.html")
  { sed -n '1,/<body>/p' "$work/book.html"; sed -n "${from},${to}p" "$work/book.html"
    echo '</body></html>'; } >"$work/book-excerpt.html"
  chromium --headless --no-sandbox --disable-gpu --disable-background-networking \
    --hide-scrollbars --window-size=1000,760 --screenshot="$out/grammar-book.png" \
    "file://$work/book-excerpt.html" >/dev/null 2>&1
  echo "$out/grammar-book.png"
fi
