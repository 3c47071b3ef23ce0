#!/usr/bin/env bash
# Plays a whole-piece case of tests/plux/scripting/ with the scripting test plug-ins installed
# (tests/pieces/run-case.sh, the same files), and compares what the plug-ins wrote to their log
# over all runs with the case's expect.log.
#   run-scripting.sh PLAYER_DIR CASE_DIR WORK_DIR
set -u
player=$1 case_dir=$2 work=$3
log="$work.log"
: > "$log"
Q5W_PLUX_TEST_LOG="$log" bash "$(dirname "$0")/../pieces/run-case.sh" "$player" "$case_dir" "$work" || exit 1
if [ -f "$case_dir/expect.log" ] && ! diff -u "$case_dir/expect.log" "$log"; then
  echo "plug-in log differs (actual: $log)"
  exit 1
fi
