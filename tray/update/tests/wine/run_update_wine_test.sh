#!/usr/bin/env bash
# Runs a Windows update test program under Wine against update_server.py on 127.0.0.1:443.
#   run_update_wine_test.sh WINE WINESERVER PREFIX WORK NEW_EXE PROGRAM [ARGS...]
set -euo pipefail
wine=$1 wineserver=$2 prefix=$3 work=$4 new_exe=$5; shift 5
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$work"
mkdir -p "$work"
cp "$new_exe" "$work/current.exe"
cp "$new_exe" "$work/new.exe"
# The release the server offers is 1.4.1: its version resource says so, as that build's would.
"$wine" "$TESSARON_UPDATE_TOOL" set-version "Z:${work//\//\\}\\new.exe" 1.4.1
# A program that plays a new release which keeps running without a window.
if [ -n "${TESSARON_STAND_IN:-}" ]; then cp "$TESSARON_STAND_IN" "$work/stand_in.exe"; fi

server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
/usr/bin/python3 "$here/update_server.py" "$work" keys
/usr/bin/python3 "$here/update_server.py" "$work" serve "$work/new.exe" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do
  [ -f "$work/ready" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.1
done
[ -f "$work/ready" ] || { echo "the update server did not start"; exit 1; }

# The manifests ask for Windows build 22000 at least: the prefix reports Windows 11.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' /v CurrentBuildNumber /d 22000 /f >/dev/null 2>&1 || true
"$wine" winecfg /v win11 >/dev/null 2>&1 || true
TESSARON_UPDATE_TEST_DIR="Z:${work//\//\\}" "$wine" "$@"
