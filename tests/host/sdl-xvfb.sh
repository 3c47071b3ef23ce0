#!/usr/bin/env bash
# Runs the player on the real SDL backend under an Xvfb server of its own and checks what a user
# sees there: each window of the program as an X window of its own (size, place and title), the
# system menu as a pop-up, the About box as a second window, a click reaching a button, the host
# screen equal pixel for pixel to the headless capture of the same state, a piece made for the full
# screen shown full screen at a whole-number scale, and SIGHUP closing the program with its records
# saved.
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
fail() { echo "FAIL: $*"; exit 1; }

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
windows_more_than() { [ "$(xdotool search --onlyvisible --name '' | wc -l)" -gt "$1" ]; }
window_gone() { ! xdotool search --onlyvisible --name '' | grep -q -x "$1"; }
trace_has() { grep -q "$1" "$work/host.trace" 2>/dev/null; }

wait_window() {  # name
  timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1
}

"$bin/q5pack" "$here/host-piece.yaml" -o "$work/host-piece.q5r" >/dev/null || fail "q5pack"
"$bin/q5pack" "$here/full-piece.yaml" -o "$work/full-piece.q5r" >/dev/null || fail "q5pack"

# ---- windows at 1:1 ----
start_x 1024x768
headless_capture "$work/host-piece.q5r" 1024x768 "$work/host-headless.png"
Q5W_TRACE="$work/host.trace" XDG_CONFIG_HOME="$work/home" "$bin/q5w" "$work/host-piece.q5r" &
qpid=$!
main=$(wait_window '^host-piece$')
[ -n "$main" ] || fail "no host window titled host-piece"
read -r mx my mw mh <<<"$(geometry "$main")"
echo "main window: $mx,$my ${mw}x$mh"
[ "$mw x $mh" = "640 x 480" ] || fail "the main window is ${mw}x$mh, not the piece's 640x480"
xdotool mousemove $((mx + 600)) $((my + 400))
if ! eventually 20 screen_matches $((mx + 600)) $((my + 400)) "$work/host-headless.png" "$mx" "$my" "$mw" "$mh"; then
  python3 "$here/compare.py" --cursor $((mx + 600)) $((my + 400)) "$work/shot.xwd" "$work/host-headless.png" "$mx" "$my" "$mw" "$mh"
  fail "the host window differs from the headless capture"
fi

# The system menu (Alt+Space) is a pop-up window of its own; its About command opens a second
# window, which Escape closes.
xdotool mousemove $((mx + 600)) $((my + 400))
sleep 0.3
before=$(xdotool search --onlyvisible --name '' | wc -l)
xdotool key alt+space
eventually 20 windows_more_than "$before" || fail "the system menu did not open a pop-up window"
with_menu=$(xdotool search --onlyvisible --name '' | sort)
xdotool key a
about_shown() { windows_more_than "$before" && [ "$(xdotool search --onlyvisible --name '' | sort)" != "$with_menu" ]; }
eventually 20 about_shown || fail "the About box did not open"
root_id=$(xdotool search --onlyvisible --maxdepth 0 --name '' | head -1)
about=$(xdotool search --onlyvisible --name '' | grep -v -x -e "$main" -e "$root_id" | tail -1)
[ -n "$about" ] || fail "the About box is not a window of its own"
read -r ax ay aw ah <<<"$(geometry "$about")"
echo "about box: $ax,$ay ${aw}x$ah \"$(xdotool getwindowname "$about")\""
[ "$about" != "$main" ] && [ "$aw" -lt "$mw" ] || fail "the About box is not a second, smaller window"
xdotool key Escape
eventually 20 window_gone "$about" || fail "Escape left the About box open"

# A click on the button reaches it.
xdotool mousemove $((mx + 30)) $((my + 30)) click 1
eventually 20 trace_has 'Map "Yes"' || fail "the click did not reach the button: $(cat "$work/host.trace")"

# SIGHUP closes the program as its close box does: the records are saved, the run ends with 0.
kill -HUP "$qpid"
wait "$qpid"
code=$?
qpid=
[ "$code" = 0 ] || fail "SIGHUP ended the run with $code"
[ -s "$work/home/q5w/windows/Q5W_DATA/host-piece.rec" ] || fail "SIGHUP did not save the records"

# ---- a piece made for the full screen, on a screen half the display's size ----
start_x 1024x768
headless_capture "$work/full-piece.q5r" 512x384 "$work/full-headless.png"
Q5W_SCREEN=512x384 XDG_CONFIG_HOME="$work/home" "$bin/q5w" "$work/full-piece.q5r" &
qpid=$!
full=$(wait_window '^full-piece$')
[ -n "$full" ] || fail "no host window titled full-piece"
read -r fx fy fw fh <<<"$(geometry "$full")"
echo "full-screen window: $fx,$fy ${fw}x$fh"
[ "$fx,$fy ${fw}x$fh" = "0,0 1024x768" ] || fail "the full-screen piece is not shown full screen"
xdotool mousemove 1000 700
if ! eventually 20 screen_matches 500 350 "$work/full-headless.png" 0 0 512 384 2 0 0; then
  python3 "$here/compare.py" --cursor 500 350 "$work/shot.xwd" "$work/full-headless.png" 0 0 512 384 2 0 0
  fail "the full-screen piece is not the headless capture at twice its size"
fi
kill -TERM "$qpid"
wait "$qpid"
code=$?
qpid=
[ "$code" = 0 ] || fail "SIGTERM ended the run with $code"
echo "ok"
