#!/usr/bin/env bash
# End to end: the real ormile on a virtual display, driven by real keyboard and mouse input
# only. On the SQL-99 grammar (imported, its elements derived) it walks a user's road: adds a
# clause in "SQL Clauses", adds a production to it in "SQL Clauses, Components and BNF" and
# derives its elements there, makes the structure rows on "SQL Parts", opens the tree window;
# then checks the rows in the files, takes screenshots of each window, ends the program
# through "Exit" and checks that it ended cleanly and wrote its settings file.
# Usage: ormile_e2e.sh PATH_TO_ORMILE PATH_TO_ORMILE_TOOL SQL99_BNF SCREENSHOT_DIR
set -euo pipefail
ormile="$1"
tool="$2"
grammar="$3"
shots="$4"
mkdir -p "$shots"
work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${ORMILE_E2E_KEEP:-}" ] && cp -r "$work" "$ORMILE_E2E_KEEP"
  rm -rf "$work"
}
trap cleanup EXIT

# A free display of our own.
display=""
for n in $(seq 90 150); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 1 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORM

cd "$work"
"$tool" import "$grammar" --part-name Foundation --ansi-number "ANSI X3.135-1999" \
  --iso-number "ISO/IEC 9075-2" --ratified 1999-12-01 >/dev/null
"$tool" elements 1 >/dev/null 2>&1
"$ormile" >"$work/ormile.log" 2>&1 &
app_pid=$!

# The frame, by its caption.
frame=""
for _ in $(seq 1 100); do
  frame="$(xdotool search --name '^Ormile$' 2>/dev/null | head -1 || true)"
  [ -n "$frame" ] && break
  sleep 0.1
done
[ -n "$frame" ] || { echo "the frame did not appear"; cat "$work/ormile.log"; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$frame")"  # X, Y, WIDTH, HEIGHT

click() {  # x y, relative to the frame's client area
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
  sleep 0.7
}
keys() {  # each argument one key, with a pause after it
  for k in "$@"; do xdotool key "$k"; sleep 0.25; done
}
typed() {
  xdotool type --delay 15 "$1"
  sleep 0.2
}
shot() {
  sleep 0.8
  import -window root "$shots/$1.png"
}
# The items of "SQL Parts Clauses and Components" on the menu bar.
menu_item() {  # y of the item below the menu bar
  click 180 8
  click 140 "$1"
  sleep 1.5
}
sql() { sqlite3 "$work/$1" "$2"; }

# "SQL Clauses": a new clause of part 1, saved with Enter; the form stays open for the next
# one, Escape closes it, and Escape closes the list.
menu_item 44
shot ormile_sql_clauses
keys alt+i
keys ctrl+a 1 Tab
typed "97"; keys Tab
typed "Road clause"; keys Tab
typed "Added on the road"
shot ormile_update_clause
keys Return Escape
shot ormile_sql_clauses_after
keys Escape
clause=$(sql CLAUSE.TPS "SELECT ClauseId FROM Clause WHERE ClauseNumber COLLATE BINARY = '97' AND SQLPartId = 1")
[ -n "$clause" ] || { echo "the clause was not saved"; exit 1; }
[ "$(sql CLAUSE.TPS "SELECT count(*) FROM Clause WHERE ClauseNumber COLLATE BINARY = ''")" = 0 ] ||
  { echo "a blank clause was left behind"; exit 1; }

# "SQL Clauses, Components and BNF": the new clause is the last by number; a production for it
# whose body names existing productions, its elements made in the form, saved with Enter.
menu_item 63
shot ormile_bnf_headers
keys Tab End alt+i
sleep 1
shot ormile_update_x_new
# Tab goes in the order of definition: the sheet's tabs, the description, the header, the
# body, the element list, "Make BNF Elements", "OK".
keys Tab Tab
typed "Made on the road"; keys Tab
typed "<road production>"; keys Tab
typed "<query term> [ <comma> <query term> ]"
keys Tab Tab space
shot ormile_update_x
keys Tab space
shot ormile_bnf_headers_after
keys Escape
x=$(sql X.tps "SELECT XId FROM X WHERE BNF_Header COLLATE BINARY = '<road production>' AND ClauseId = $clause")
[ -n "$x" ] || { echo "the production was not saved"; exit 1; }
elements=$(sql BNFElement.TPS "SELECT group_concat(BNFElement, ',') FROM BNFElement WHERE XId = $x")
[ "$elements" = "<query term>,<comma>,<query term>" ] ||
  { echo "elements of the new production: $elements"; exit 1; }

# "SQL Parts": "Make Structure Rows" for the part, the first control after the list.
menu_item 26
keys Tab space
sleep 3
shot ormile_sql_parts
keys Escape
roots=$(sql XS.tps "SELECT count(*) FROM XS WHERE ActiveId = $x OR PassiveId = $x")
[ "$roots" -ge 1 ] || { echo "no structure rows for the new production"; exit 1; }
"$tool" listing --all >"$work/listing.txt"
grep -q "^[0-9]* <road production>$" "$work/listing.txt" ||
  { echo "the new production is not in the explosion tree"; exit 1; }

# "Ormile": the tree window.
click 55 8
click 60 26
sleep 2
shot ormile_tree

# "E&xit" on the menu bar.
click 18 8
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
cat "$work/ormile.log"
[ "$status" -eq 0 ] || exit 1

ini="$work/dvak.INI"
[ -f "$ini" ] || { echo "no dvak.INI"; exit 1; }
cat "$ini"
for section in Main __Dont_Touch_Me__; do
  grep -qi "^\[$section\]" "$ini" || { echo "dvak.INI lacks [$section]"; exit 1; }
done
grep -q "^Sectors=0" "$ini" || { echo "dvak.INI lacks Sectors=0"; exit 1; }
echo "ok"
