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
source "$(dirname "$0")/../../scripts/xvfb_session.sh"
click_pause=0.7
key_pause=0.25
xvfb_start
grammar_import "$tool" "$grammar"
ormile_start "$ormile"
snap() { shot "$shots/$1.png"; }
sql() { sqlite3 "$work/$1" "$2"; }

# "SQL Clauses": a new clause of part 1, saved with Enter; the form stays open for the next
# one, Escape closes it, and Escape closes the list.
menu_item 44
snap ormile_sql_clauses
keys alt+i
keys ctrl+a 1 Tab
typed "97"; keys Tab
typed "Road clause"; keys Tab
typed "Added on the road"
snap ormile_update_clause
keys Return Escape
snap ormile_sql_clauses_after
keys Escape
clause=$(sql CLAUSE.TPS "SELECT ClauseId FROM Clause WHERE ClauseNumber COLLATE BINARY = '97' AND SQLPartId = 1")
[ -n "$clause" ] || { echo "the clause was not saved"; exit 1; }
[ "$(sql CLAUSE.TPS "SELECT count(*) FROM Clause WHERE ClauseNumber COLLATE BINARY = ''")" = 0 ] ||
  { echo "a blank clause was left behind"; exit 1; }

# "SQL Clauses, Components and BNF": the new clause is the last by number; a production for it
# whose body names existing productions, its elements made in the form, saved with Enter.
menu_item 63
snap ormile_bnf_headers
keys Tab End alt+i
sleep 1
snap ormile_update_x_new
# Tab goes in the order of definition: the sheet's tabs, the description, the header, the
# body, the element list, "Make BNF Elements", "OK".
keys Tab Tab
typed "Made on the road"; keys Tab
typed "<road production>"; keys Tab
typed "<query term> [ <comma> <query term> ]"
keys Tab Tab space
snap ormile_update_x
keys Tab space
snap ormile_bnf_headers_after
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
snap ormile_sql_parts
keys Escape
roots=$(sql XS.tps "SELECT count(*) FROM XS WHERE ActiveId = $x OR PassiveId = $x")
[ "$roots" -ge 1 ] || { echo "no structure rows for the new production"; exit 1; }
"$tool" listing --all >"$work/listing.txt"
grep -q "^[0-9]* <road production>$" "$work/listing.txt" ||
  { echo "the new production is not in the explosion tree"; exit 1; }

# "Ormile": the tree window.
tree_window
sleep 0.5
snap ormile_tree

# "E&xit" on the menu bar.
ormile_exit
cat "$work/ormile.log"

ini="$work/dvak.INI"
[ -f "$ini" ] || { echo "no dvak.INI"; exit 1; }
cat "$ini"
for section in Main __Dont_Touch_Me__; do
  grep -qi "^\[$section\]" "$ini" || { echo "dvak.INI lacks [$section]"; exit 1; }
done
grep -q "^Sectors=0" "$ini" || { echo "dvak.INI lacks Sectors=0"; exit 1; }
echo "ok"
