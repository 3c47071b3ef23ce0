#!/usr/bin/env bash
# Plays the piece of tests/plux/case/ with the test plug-ins installed, four times with the same
# user folder: the first run scans the PLUXS folder and asks every plug-in to register; the second
# is served from the registry cache file; before the third, a plug-in file's date changes, so it
# alone registers again; before the fourth it is removed and drops out of the cache file.
#   run-case.sh PLAYER_DIR CASE_DIR WORK_DIR
# The plug-ins write what the host asked of them to a log; the log, the players' traces and
# their messages on stderr (paths from the PLUXS folder on) are compared with CASE_DIR/expect.txt.
set -u
player=$1 case_dir=$2 work=$3
rm -rf "$work" && mkdir -p "$work/player" "$work/home"
# The plug-ins are copied (their dates change below); the programs are linked.
cp -a "$player/PLUXS" "$work/player/PLUXS"
for p in q5w q5pack q5dump; do ln "$player/$p" "$work/player/$p" 2>/dev/null || cp "$player/$p" "$work/player/$p"; done
"$work/player/q5pack" "$case_dir/piece.yaml" -o "$work/piece.q5r" || { echo "q5pack failed"; exit 1; }
cp "$case_dir/script.txt" "$work/script.txt"
out="$work/actual.txt"
: > "$out"
run() {
  echo "--- run $1" >> "$out"
  : > "$work/log"
  Q5W_PLUX_TEST_LOG="$work/log" Q5W_BACKEND=headless Q5W_SCRIPT="$work/script.txt" Q5W_TRACE="$work/trace" \
    XDG_CONFIG_HOME="$work/home" "$work/player/q5w" "$work/piece.q5r" 2> "$work/stderr"
  local code=$?
  [ "$code" = 0 ] || { echo "run $1: exit status $code"; cat "$work/stderr"; exit 1; }
  cat "$work/log" "$work/trace" >> "$out"
  sed -E 's/ [^ ]*\\PLUXS\\/ PLUXS\\/' "$work/stderr" >> "$out"
  "$work/player/q5dump" --plux-cache "$work/home/q5w/windows/Run32Q50.mch" > "$work/cache$1.txt" 2>&1 &&
    grep -E '^ *file ' "$work/cache$1.txt" | sed -E 's/ date .*//' >> "$out"
}
run 1
run 2
touch -d "2001-02-03 04:05:06" "$work/player/PLUXS/classes.p32"
run 3
rm "$work/player/PLUXS/classes.p32"
run 4
if ! diff -u "$case_dir/expect.txt" "$out"; then
  echo "differs (actual: $out)"
  exit 1
fi
