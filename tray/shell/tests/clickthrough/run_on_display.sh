#!/usr/bin/env bash
# Runs a Windows test program under Wine on a private Xvfb display (windows need one).
# usage: run_on_display.sh WINE WINESERVER PREFIX PROGRAM [ARGS...]
set -euo pipefail
wine=$1 wineserver=$2 prefix=$3; shift 3
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -f "$display_file"
}
display_file=$(mktemp)
trap cleanup EXIT
# Xvfb picks a free display number itself and reports it once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb reported no display" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$display_file")"
# A wineserver started without this display would give the program no windows.
"$wineserver" -k >/dev/null 2>&1 || true
"$wine" "$@"
