#!/usr/bin/env bash
# Plays the network-profiling case with its own player, whose folder holds NETPROF.on
# (tests/pieces/run-case.sh, the same files), then checks the lines the player appended to
# NETPROF.txt beside it: each ends in CR LF, and they equal expect-netprof.txt once the figures
# that go by the real clock (the seconds and rate of a connection line) are read as S and R.
#   run.sh PLAYER_DIR CASE_DIR WORK_DIR
set -u
player=$1 case_dir=$2 work=$3
log="$player/NETPROF.txt"
rm -f "$log"
bash "$(dirname "$0")/../pieces/run-case.sh" "$player" "$case_dir" "$work" || exit 1
[ -f "$log" ] || { echo "no NETPROF.txt beside the player"; exit 1; }
lines=$(wc -l < "$log")
crlf=$(grep -c $'\r$' "$log")
[ "$lines" = "$crlf" ] || { echo "NETPROF.txt: $crlf of $lines lines end in CR LF"; exit 1; }
tr -d '\r' < "$log" |
  sed -E 's/^(INET_URL_CONNECT +Connections = [0-9]+  Seconds = )[ 0-9]+\.[0-9]{3}(  Connections\/second = ) *[0-9]+\.[0-9]$/\1S\2R/' \
  > "$work/netprof.txt"
if ! diff -u "$case_dir/expect-netprof.txt" "$work/netprof.txt"; then
  echo "NETPROF.txt differs (actual: $log)"
  exit 1
fi
