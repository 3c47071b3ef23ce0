#!/usr/bin/env bash
# Runs one whole-piece case: packs tests/pieces/<case>/piece.yaml with q5pack, plays it headless
# with the case's input script and the run trace on, and compares the trace with expect.trace.
#   run-case.sh BIN_DIR CASE_DIR WORK_DIR
# A case may also hold: script2.txt (a second run of the same piece, sharing the user records;
# its trace follows a line "--- run 2"), exit-code (the expected exit status of every run, 0 by
# default), for a piece that must not be found, no piece.yaml but a file "missing", golden
# captures expect-NAME.png, each compared byte for byte with the NAME.png the script captured, and
# further pieces or libraries as NAME.EXT.yaml (packed beside the piece as NAME.EXT), and a file
# "options" whose words are further q5pack options for the piece (--other-byte-order), and a file
# "codepage" naming the code page (932) that q5pack and the player run in, and a file "keyboard"
# naming the keyboard layout the player types with (us-intl), and between-runs.sh, run with bash in
# the work folder after the first run (it may change the user records under home/ before run 2),
# and a file "args" whose words are further player options, given before the piece, and a file
# "beside" whose words name files copied into the piece's folder (from the case's folder when it
# holds them, else from BIN_DIR: libraries the build makes), and expect.audio: what the first
# run's audio capture holds, as `q5dump --audio` shows it (with a file "audio-untimed": only how
# long each sound was heard, not when) and expect2.audio: the second run's, and a file "server": a loopback HTTP
# server (BIN_DIR/loopback_serve, tests/support/loopback_http.h) serves the work folder under
# /files/ on 127.0.0.1 while the case runs, and "@SERVER@" in the case's .yaml files stands for
# its address (http://127.0.0.1:PORT), and a file "untimed": the times of the trace are left out
# of the comparison (a case whose waits go by the real clock, such as a network fetch), and
# expect.xmo: what the test movie driver (tests/xmo/testdrv.c) was told during the first run, one
# line a selector, as its log XMO_TEST_LOG holds it.
set -u
bin=$1 case_dir=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home"
expected_code=0
[ -f "$case_dir/exit-code" ] && expected_code=$(cat "$case_dir/exit-code")
piece="$work/piece.q5r"
src="$case_dir"
if [ -f "$case_dir/server" ]; then
  "$bin/loopback_serve" "$work" > "$work/server.out" &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null' EXIT
  for _ in $(seq 200); do grep -q '^PORT ' "$work/server.out" 2>/dev/null && break; sleep 0.05; done
  port=$(awk '/^PORT /{print $2}' "$work/server.out")
  [ -n "$port" ] || { echo "the loopback server did not start"; exit 1; }
  src="$work/src" && mkdir -p "$src"
  for y in "$case_dir"/*.yaml; do sed "s|@SERVER@|http://127.0.0.1:$port|g" "$y" > "$src/$(basename "$y")"; done
fi
options=()
[ -f "$case_dir/codepage" ] && export Q5W_CODEPAGE=$(cat "$case_dir/codepage")
[ -f "$case_dir/keyboard" ] && export Q5W_KEYBOARD=$(cat "$case_dir/keyboard")
[ -f "$case_dir/options" ] && read -ra options < "$case_dir/options"
player_args=()
[ -f "$case_dir/args" ] && read -ra player_args < "$case_dir/args"
if [ -f "$case_dir/piece.yaml" ]; then
  "$bin/q5pack" "$src/piece.yaml" -o "$piece" "${options[@]}" || { echo "q5pack failed"; exit 1; }
fi
if [ -f "$case_dir/beside" ]; then
  read -ra beside < "$case_dir/beside"
  for f in "${beside[@]}"; do
    if [ -f "$case_dir/$f" ]; then cp "$case_dir/$f" "$work/"; else cp "$bin/$f" "$work/" || exit 1; fi
  done
fi
# Further pieces and libraries of the case: NAME.EXT.yaml is packed beside the piece as NAME.EXT.
for extra in "$src"/*.*.yaml; do
  [ -f "$extra" ] || continue
  out=$(basename "$extra" .yaml)
  "$bin/q5pack" "$extra" -o "$work/$out" || { echo "q5pack failed on $out"; exit 1; }
done
run() {
  local script=$1 trace=$2 capture=""
  [ -f "$case_dir/expect.audio" ] && capture="${trace%.trace}.wav"
  cp "$script" "$work/script.txt"
  local xmo_log=""
  [ -f "$case_dir/expect.xmo" ] && [ "$trace" = "$work/run1.trace" ] && xmo_log="$work/actual.xmo"
  XMO_TEST_LOG="$xmo_log" Q5W_BACKEND=headless Q5W_SCRIPT="$work/script.txt" Q5W_TRACE="$trace" XDG_CONFIG_HOME="$work/home" \
    Q5W_AUDIO_CAPTURE="$capture" "$bin/q5w" "${player_args[@]}" "$piece"
  local code=$?
  if [ "$code" != "$expected_code" ]; then
    echo "exit status $code, expected $expected_code"
    exit 1
  fi
}
run "$case_dir/script.txt" "$work/run1.trace"
cp "$work/run1.trace" "$work/actual.trace"
if [ -f "$case_dir/script2.txt" ]; then
  if [ -f "$case_dir/between-runs.sh" ]; then
    hook=$(cd "$case_dir" && pwd)/between-runs.sh
    (cd "$work" && bash "$hook") || { echo "between-runs.sh failed"; exit 1; }
  fi
  run "$case_dir/script2.txt" "$work/run2.trace"
  echo "--- run 2" >> "$work/actual.trace"
  cat "$work/run2.trace" >> "$work/actual.trace"
fi
if [ -f "$case_dir/untimed" ]; then
  sed -i -E 's/^[0-9]+ //' "$work/actual.trace"
fi
if ! diff -u "$case_dir/expect.trace" "$work/actual.trace"; then
  echo "trace differs (actual: $work/actual.trace)"
  exit 1
fi
check_audio() {
  local n=$1 want_audio=$2
  "$bin/q5dump" --audio "$work/run$n.wav" > "$work/actual.audio" || { echo "q5dump --audio failed"; exit 1; }
  if [ -f "$case_dir/audio-untimed" ]; then
    # Only how long each sound was heard counts, not when: "heard A-B ms" becomes "heard for B-A ms".
    untime() { awk '/^heard [0-9]+-[0-9]+ ms/ { split($2, t, "-"); $2 = "for " (t[2] - t[1]) } /^  about .* from / { sub(/ from .*/, "") } { print }' "$1"; }
    untime "$want_audio" > "$work/expect-untimed.audio"
    untime "$work/actual.audio" > "$work/actual-untimed.audio"
    mv "$work/actual-untimed.audio" "$work/actual.audio"
    want_audio="$work/expect-untimed.audio"
  fi
  if ! diff -u "$want_audio" "$work/actual.audio"; then
    echo "audio of run $n differs (actual: $work/actual.audio)"
    exit 1
  fi
}
[ -f "$case_dir/expect.audio" ] && check_audio 1 "$case_dir/expect.audio"
[ -f "$case_dir/expect.audio" ] && [ -f "$case_dir/expect2.audio" ] && check_audio 2 "$case_dir/expect2.audio"
if [ -f "$case_dir/expect.xmo" ] && ! diff -u "$case_dir/expect.xmo" "$work/actual.xmo"; then
  echo "what the movie driver was told differs (actual: $work/actual.xmo)"
  exit 1
fi
for want in "$case_dir"/expect-*.png; do
  [ -e "$want" ] || continue
  name=$(basename "$want")
  got="$work/${name#expect-}"
  if ! cmp -s "$want" "$got"; then
    echo "capture ${name#expect-} differs from $name (actual: $got)"
    exit 1
  fi
done
