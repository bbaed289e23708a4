# Sourced by the scripts that drive the real program on a virtual display: the end-to-end
# tests, the tree window's figures and the README's screenshots. It gives them a scratch
# folder ($work), a display of their own, the program started on the folder's files with its
# frame found, and the user's means: clicks and keys relative to the frame, typed text,
# screenshots, the program's memory and CPU, and a clean Exit.
#
#   source scripts/xvfb_session.sh
#   xvfb_start                    # $work, a display, cleanup on exit
#   grammar_import TOOL BNF [all] # sql-99 as part 1 (elements; with "all" structure rows too)
#   ormile_start ORMILE           # $app_pid, the frame at $X, $Y ($WIDTH x $HEIGHT)
#   ...
#   ormile_exit                   # "Exit" on the menu bar; fails unless the program ends 0

work=""
xvfb_pid=""
app_pid=""
click_pause=0.5
key_pause=0.3

xvfb_cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${ORMILE_E2E_KEEP:-}" ] && [ -n "$work" ] && cp -r "$work" "$ORMILE_E2E_KEEP"
  [ -n "$work" ] && rm -rf "$work"
  return 0
}

# A scratch folder and a display of our own (Xvfb picks a free number and says which).
xvfb_start() {
  work="$(mktemp -d)"
  trap xvfb_cleanup EXIT
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
  for _ in $(seq 1 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
  unset QT_QPA_PLATFORM
  cd "$work"
}

# The grammar imported into $work as SQL part 1 with its elements; "all" derives its
# structure rows too.
grammar_import() {  # tool grammar [all]
  (cd "$work" &&
    "$1" import "$2" --part-name Foundation --ansi-number "ANSI X3.135-1999" \
      --iso-number "ISO/IEC 9075-2" --ratified 1999-12-01 >/dev/null &&
    { "$1" elements 1 >/dev/null 2>&1 || true; } &&
    if [ "${3:-}" = all ]; then "$1" structure 1 >/dev/null 2>&1 || true; fi)
}

# The program on $work's files; waits for its frame and reads where it stands.
ormile_start() {  # ormile
  (cd "$work" && exec "$1" >"$work/ormile.log" 2>&1) &
  app_pid=$!
  local frame=""
  for _ in $(seq 1 100); do
    frame="$(xdotool search --onlyvisible --name '^Ormile$' 2>/dev/null | head -1 || true)"
    [ -n "$frame" ] && break
    sleep 0.1
  done
  [ -n "$frame" ] || { echo "the frame did not appear"; cat "$work/ormile.log"; exit 1; }
  sleep 1
  # X, Y, WIDTH, HEIGHT of the frame's client area. xwininfo, not xdotool: under a window
  # manager that reparents (openbox) xdotool counts the decoration's offset twice.
  eval "$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ { print "X=" $NF }
    /Absolute upper-left Y/ { print "Y=" $NF } / Width:/ { print "WIDTH=" $NF }
    / Height:/ { print "HEIGHT=" $NF }')"
}

click() {  # x y, relative to the frame's client area
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
  sleep "$click_pause"
}
keys() {  # each argument one key, with a pause after it
  for k in "$@"; do xdotool key "$k"; sleep "$key_pause"; done
}
typed() {
  xdotool type --delay 15 "$1"
  sleep 0.2
}
shot() {  # file.png: the whole display
  sleep 0.8
  import -window root "$1"
}
# The items of "SQL Parts Clauses and Components" and of "Ormile" on the menu bar.
menu_item() {  # y of the item below "SQL Parts Clauses and Components"
  click 180 8
  click 140 "$1"
  sleep 1.5
}
tree_window() {
  click 55 8
  click 60 26
  sleep 1.5
}

rss() { awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$app_pid/status"; }
peak() { awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$app_pid/status"; }
cpu() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
now() { date +%s.%N; }
# Waits until the program has used no CPU for half a second; prints the seconds from $1 (a
# time from now()) to its last use of CPU.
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

# "E&xit" on the menu bar; the program must end within 20 seconds with status 0.
ormile_exit() {
  click 18 8
  local status=0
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
}
