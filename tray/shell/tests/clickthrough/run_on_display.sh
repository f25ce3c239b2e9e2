#!/usr/bin/env bash
# Runs a Windows test program under Wine on a private Xvfb display (windows need one).
# usage: run_on_display.sh WINE WINESERVER PREFIX PROGRAM [ARGS...]
set -euo pipefail
wine=$1 wineserver=$2 prefix=$3; shift 3
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# shellcheck source=../../../../tests/support/wine_desktop.sh
source "$(dirname "$0")/../../../../tests/support/wine_desktop.sh"
xvfb_pid=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
start_private_xvfb 1280x800
# A wineserver started without this display would give the program no windows.
"$wineserver" -k >/dev/null 2>&1 || true
"$wine" "$@"
