#!/usr/bin/env bash
# Runs the player on the real SDL backend under an Xvfb server of its own and checks what a user
# sees there: each window of the program as an X window of its own (size, place and title), a move
# through the host reaching the program, a pull-down menu of the menu bar and the system menu as
# pop-ups, the About box as a second window whose owner takes no clicks meanwhile, a click reaching
# a button, the host screen equal pixel for pixel to the headless capture of the same state, every
# window at twice its size with Q5W_SCALE=2, the emulated desktop of Q5W_DESKTOP, a piece made for
# the full screen shown full screen at a whole-number scale, and SIGHUP closing the program with its
# records saved.
#   sdl-xvfb.sh BIN_DIR WORK_DIR
# Exits 77 (skipped) only when no Xvfb server can be started.
set -u
bin=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (scripts/install-deps): skipped"; exit 77; }
for tool in xdotool xwd python3; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps)"; exit 1; }
done
xpid= qpid=
cleanup() {
  [ -n "$qpid" ] && kill -9 "$qpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  if [ -n "$qpid" ] && ! kill -0 "$qpid" 2>/dev/null; then
    wait "$qpid"
    echo "(the player had ended meanwhile, with $?)"
  fi
  exit 1
}

start_x() {  # WxH
  [ -n "$xpid" ] && { kill "$xpid"; wait "$xpid" 2>/dev/null; }
  rm -f "$work/display"
  Xvfb -displayfd 5 -screen 0 "$1x24" -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
  xpid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "Xvfb could not start: skipped"; cat "$work/xvfb.log"; exit 77; }
  export DISPLAY=":$(head -1 "$work/display")"
}

# The state to compare, captured headless on a screen of the given size.
headless_capture() {  # piece screen png
  printf 'at 300 capture %s\nat 400 close\n' "$3" > "$work/capture.txt"
  Q5W_BACKEND=headless Q5W_SCREEN=$2 Q5W_SCRIPT="$work/capture.txt" XDG_CONFIG_HOME="$work/home-headless" \
    "$bin/q5w" "$1" >/dev/null || fail "headless run of $1"
}

geometry() {  # window id -> X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# Runs COMMAND until it succeeds or SECONDS have passed: what the program shows takes its time on a
# loaded machine, so every check of the screen waits for its state instead of sleeping a fixed time.
eventually() {  # seconds command...
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $end ] && return 1; sleep 0.25; done
}
screen_matches() {  # CX CY CAPTURE X Y W H [SCALE HX HY]: a fresh screenshot against the capture
  xwd -root -silent > "$work/shot.xwd" &&
    python3 "$here/compare.py" --cursor "$1" "$2" "$work/shot.xwd" "${@:3}" >/dev/null
}
focus_on() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$1" ]; }
windows_more_than() { [ "$(xdotool search --onlyvisible --name '' | wc -l)" -gt "$1" ]; }
window_gone() { ! xdotool search --onlyvisible --name '' | grep -q -x "$1"; }
trace_has() { grep -q "$1" "$work/host.trace" 2>/dev/null; }

wait_window() {  # name
  timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1
}

# Plays a piece with further environment entries (title piece ENTRY...): sets qpid, the host
# window win and its geometry gx gy gw gh.
play() {
  local title=$1 piece=$2
  shift 2
  env "$@" "$bin/q5w" "$piece" &
  qpid=$!
  win=$(wait_window "^$title\$")
  [ -n "$win" ] || fail "no host window titled $title ($*)"
  read -r gx gy gw gh <<<"$(geometry "$win")"
  echo "$title ($*): $gx,$gy ${gw}x$gh"
}

# Closes the player with a signal: the run must end with 0.
stop() {
  kill "-$1" "$qpid"
  wait "$qpid"
  local code=$?
  qpid=
  [ "$code" = 0 ] || fail "SIG$1 ended the run with $code"
}

# The pointer to (X, Y), then the screen must come to match the capture (CX CY CAPTURE X Y W H
# [SCALE HX HY] as screen_matches takes them); the first difference is shown when it does not.
matches_after_pointer() {
  xdotool mousemove "$1" "$2"
  shift 2
  eventually 20 screen_matches "$@" && return 0
  python3 "$here/compare.py" --cursor "$1" "$2" "$work/shot.xwd" "${@:3}"
  return 1
}

"$bin/q5pack" "$here/host-piece.yaml" -o "$work/host-piece.q5r" >/dev/null || fail "q5pack"
"$bin/q5pack" "$here/full-piece.yaml" -o "$work/full-piece.q5r" >/dev/null || fail "q5pack"

# ---- windows at 1:1 ----
start_x 1024x768
headless_capture "$work/host-piece.q5r" 1024x768 "$work/host-headless.png"
play host-piece "$work/host-piece.q5r" Q5W_TRACE="$work/host.trace" XDG_CONFIG_HOME="$work/home"
main=$win mx=$gx my=$gy mw=$gw mh=$gh
# The piece's 640 x 480, less the row its menu bar takes as the program places it.
[ "$mw x $mh" = "640 x 479" ] || fail "the main window is ${mw}x$mh, not the piece's 640x479"
matches_after_pointer $((mx + 600)) $((my + 400)) $((mx + 600)) $((my + 400)) "$work/host-headless.png" "$mx" "$my" "$mw" "$mh" ||
  fail "the host window differs from the headless capture"

# A move through the host moves the program's window: it shows the same there.
xdotool windowmove "$main" 100 100
matches_after_pointer 700 500 $((mx + 600)) $((my + 400)) "$work/host-headless.png" "$mx" "$my" "$mw" "$mh" 1 100 100 ||
  fail "the moved window differs from the headless capture"
mx=100 my=100

# The menu bar's "Question" opens its pull-down menu as a pop-up window below the bar; its item
# "Go" fires and the menu closes.
root_id=$(xdotool search --onlyvisible --maxdepth 0 --name '' | head -1)
before=$(xdotool search --onlyvisible --name '' | wc -l)
xdotool mousemove $((mx + 58)) $((my + 8)) click 1
eventually 20 windows_more_than "$before" || fail "the pull-down menu did not open a pop-up window"
menu=$(xdotool search --onlyvisible --name '' | grep -v -x -e "$main" -e "$root_id" | tail -1)
[ -n "$menu" ] || fail "the pull-down menu is not a window of its own"
read -r px py pw ph <<<"$(geometry "$menu")"
echo "pull-down menu: $px,$py ${pw}x$ph"
[ "$py" -ge $((my + 15)) ] && [ "$px" -ge "$mx" ] || fail "the pull-down menu is not below the bar"
xdotool mousemove $((px + 20)) $((py + 10)) click 1
eventually 20 trace_has 'Calc "Go"' || fail "the menu item did not fire: $(cat "$work/host.trace")"
eventually 20 window_gone "$menu" || fail "the pull-down menu stayed open"

# The system menu (Alt+Space) is a pop-up window of its own; its About command opens a second
# window, the main window takes no click while it is up, and Escape closes it.
# The keys go where the host's keyboard focus is: back on the main window once the menu closed.
xdotool mousemove $((mx + 600)) $((my + 400))
eventually 20 focus_on "$main" || fail "the keyboard focus did not come back to the main window"
before=$(xdotool search --onlyvisible --name '' | wc -l)
xdotool key alt+space
eventually 20 windows_more_than "$before" || fail "the system menu did not open a pop-up window"
with_menu=$(xdotool search --onlyvisible --name '' | sort)
xdotool key a
about_shown() { windows_more_than "$before" && [ "$(xdotool search --onlyvisible --name '' | sort)" != "$with_menu" ]; }
eventually 20 about_shown || fail "the About box did not open"
about=$(xdotool search --onlyvisible --name '' | grep -v -x -e "$main" -e "$root_id" | tail -1)
[ -n "$about" ] || fail "the About box is not a window of its own"
read -r ax ay aw ah <<<"$(geometry "$about")"
echo "about box: $ax,$ay ${aw}x$ah \"$(xdotool getwindowname "$about")\""
[ "$about" != "$main" ] && [ "$aw" -lt "$mw" ] || fail "the About box is not a second, smaller window"
xdotool mousemove $((mx + 30)) $((my + 40)) click 1
sleep 0.5
grep -q 'Map "Yes"' "$work/host.trace" && fail "the button took a click while the About box was up"
xdotool mousemove $((ax + 10)) $((ay + 10))
xdotool key Escape
eventually 20 window_gone "$about" || fail "Escape left the About box open"

# A click on the button reaches it.
xdotool mousemove $((mx + 30)) $((my + 40)) click 1
eventually 20 trace_has 'Map "Yes"' || fail "the click did not reach the button: $(cat "$work/host.trace")"

# SIGHUP closes the program as its close box does: the records are saved, the run ends with 0.
stop HUP
[ -s "$work/home/q5w/windows/Q5W_DATA/host-piece.rec" ] || fail "SIGHUP did not save the records"

# ---- every window at twice its size: the screen is half the display ----
start_x 1600x1200
headless_capture "$work/host-piece.q5r" 800x600 "$work/scaled-headless.png"
play host-piece "$work/host-piece.q5r" Q5W_SCALE=2 XDG_CONFIG_HOME="$work/home-scaled"
[ "$gw x $gh" = "1280 x 958" ] || fail "the main window is ${gw}x$gh at scale 2, not 1280x958"
matches_after_pointer $((gx + 1000)) $((gy + 800)) $((gx / 2 + 500)) $((gy / 2 + 400)) "$work/scaled-headless.png" \
  $((gx / 2)) $((gy / 2)) 640 479 2 "$gx" "$gy" || fail "the window at scale 2 is not the headless capture at twice its size"
stop TERM

# ---- the emulated desktop: one host window holding the whole screen at 1:1 ----
start_x 1024x768
headless_capture "$work/host-piece.q5r" 800x600 "$work/desktop-headless.png"
play host-piece "$work/host-piece.q5r" Q5W_DESKTOP=800x600 XDG_CONFIG_HOME="$work/home-desktop"
[ "$gw x $gh" = "800 x 600" ] || fail "the emulated desktop is ${gw}x$gh, not 800x600"
[ "$(xdotool search --onlyvisible --name '' | wc -l)" = 2 ] || fail "the emulated desktop is not the only window"
matches_after_pointer $((gx + 790)) $((gy + 590)) 790 590 "$work/desktop-headless.png" 0 0 800 600 1 "$gx" "$gy" ||
  fail "the emulated desktop differs from the headless capture"
stop TERM

# ---- a piece made for the full screen, on a screen half the display's size ----
start_x 1024x768
headless_capture "$work/full-piece.q5r" 512x384 "$work/full-headless.png"
play full-piece "$work/full-piece.q5r" Q5W_SCREEN=512x384 XDG_CONFIG_HOME="$work/home"
[ "$gx,$gy ${gw}x$gh" = "0,0 1024x768" ] || fail "the full-screen piece is not shown full screen"
matches_after_pointer 1000 700 500 350 "$work/full-headless.png" 0 0 512 384 2 0 0 ||
  fail "the full-screen piece is not the headless capture at twice its size"
stop TERM
echo "ok"
