#!/usr/bin/env bash
# The update end to end under Wine: the real Tessaron.exe in Wine's virtual desktop on a
# private Xvfb display, against update_server.py on 127.0.0.1:443. It downloads a new release
# with the footer showing the percentage, installs it once the popup is closed, restarts as
# "--updated {GUID}" and deletes the backup at its first update tick; a release that exits
# with code 3 is rolled back and the old executable runs again with "--update-retry"; a
# tampered manifest, a wrong signature, a truncated executable, a redirect and the running
# build published under a newer version are refused and the executable stays byte-identical.
# While the application runs, no other program can rename, write or delete its executable;
# the update still replaces it. Screenshots land in SHOTS.
#
# usage: run_update_e2e.sh WINE WINESERVER PREFIX WORK BIN_DIR SHOTS
set -euo pipefail
wine=$1 wineserver=$2 prefix=$3 work=$4 bin=$5 shots=$6
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export TESSARON_TEST_PIECE_DELAY=0.3  # 20 pieces: the download takes about six seconds
rm -rf "$work"
mkdir -p "$work/app" "$shots"

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
probe() { "$wine" "$bin/shell_probe.exe" "$@"; }
tool() { "$wine" "$bin/update_test_tool.exe" "$@"; }
wait_until() {  # wait_until SECONDS COMMAND...: polls every 0.2 s
  local limit=$(( $1 * 5 )); shift
  for _ in $(seq 1 "$limit"); do "$@" && return 0; sleep 0.2; done
  return 1
}
log_has() { grep -qxF "$1" "$work/requests.log" 2>/dev/null; }
same() { cmp -s "$1" "$2"; }
app_files() { (cd "$work/app" && ls -A | sort | tr '\n' ' '); }
command_line() { tool cmdline "$(winpath "$work/cmdline.txt")" >/dev/null 2>&1 || true; tr -d '\r' <"$work/cmdline.txt" 2>/dev/null; }

xvfb_pid="" server_pid="" app_pid=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$app_pid" ]; then wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# --- a display, a desktop, the prefix's settings ------------------------------------------
source "$here/../../../../tests/support/wine_desktop.sh"
start_private_xvfb 1280x800
use_virtual_desktop "$wine" "$wineserver" 1280x800
"$wine" winecfg /v win11 >/dev/null 2>&1 || true

# --- the server, its keys, and the executables that carry the test key ------------------
/usr/bin/python3 "$here/update_server.py" "$work" keys
check "trust the test certificate authority" tool trust-ca "$(winpath "$work/ca.der")"
cp "$bin/Tessaron.exe" "$work/old.exe"
check "the old executable carries the test key" tool set-key "$(winpath "$work/old.exe")" "$(winpath "$work/release_public.pem")"
cp "$work/old.exe" "$work/new.exe"
# The new release is the same program with one more resource: other bytes, another hash.
check "the new executable differs" tool set-key "$(winpath "$work/new.exe")" "$(winpath "$work/release_public.pem")" 1.4.1
check "the new executable is version 1.4.1" tool set-version "$(winpath "$work/new.exe")" 1.4.1
check "old and new differ" bash -c "! cmp -s '$work/old.exe' '$work/new.exe'"
cp "$bin/update_stand_in_release.exe" "$work/exit3.exe"
check "the failing release is version 1.4.1" tool set-version "$(winpath "$work/exit3.exe")" 1.4.1
# The running build itself, published as 1.4.1: it would install itself again after every start.
cp "$work/old.exe" "$work/current.exe"
/usr/bin/python3 "$here/update_server.py" "$work" serve "$work/new.exe" "$work/exit3.exe" >"$work/server.log" 2>&1 &
server_pid=$!
wait_until 30 test -f "$work/ready" || { cat "$work/server.log"; exit 1; }
# 127.0.0.1, unless another checkout's run holds its port 443: then the next loopback address.
"$wine" reg add 'HKLM\Software\Tessaron' /v UpdateHost /d "$(cat "$work/host")" /f >/dev/null

exe="$work/app/Tessaron.exe"
exe_win=$(winpath "$exe")
shot() { import -window root -display "$display" "$shots/$1.png" 2>/dev/null && echo "screenshot $shots/$1.png"; }
start_app() {  # start_app SCENARIO [ARGUMENTS]
  echo "$1" >"$work/scenario"
  : >"$work/requests.log"
  cp "$work/old.exe" "$exe"
  "$wine" "$exe" ${2:+"$2"} &
  app_pid=$!
  probe wait-window 60000 >/dev/null
}
stop_app() {
  probe exit-request 20000 >/dev/null 2>&1 || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

# --- 1. a new release: download with the footer's percentage, install when idle, restart ---
start_app good
# Any program of the user could otherwise put another file in its place, which the voice
# helper's elevation would then start.
check "the running executable can be neither renamed, written nor deleted" bash -c "! '$wine' '$bin/update_test_tool.exe' try-replace '$exe_win'"
check "and is still the old one" same "$exe" "$work/old.exe"
check "a second start opens the popup" probe start 30000 0 "$exe_win" ""
check "the popup is visible" probe wait-visible 1 10000
check "park the pointer" probe park-cursor
check "the download starts" wait_until 30 log_has "good /apps/tessaron/releases/1.4.1/Tessaron.exe"
sleep 2
shot update-footer-downloading
check "to the settings page" probe click 210
sleep 1
shot update-row-downloading
check "the download ends" wait_until 60 log_has "good sent /apps/tessaron/releases/1.4.1/Tessaron.exe"
sleep 1.5
shot update-row-ready
check "back to the devices page" probe click 210
sleep 1
shot update-footer-ready
check "nothing is replaced while the popup is open" same "$exe" "$work/old.exe"
check "close the popup" probe close
check "the executable is replaced by the download" wait_until 30 same "$exe" "$work/new.exe"
old_status=0; wait "$app_pid" || old_status=$?; app_pid=""
check "the old process ends with exit code 0 (the new one came up)" test "$old_status" -eq 0
check "the new process runs" wait_until 30 bash -c "[ -n \"\$('$wine' '$bin/update_test_tool.exe' cmdline '$(winpath "$work/cmdline.txt")' >/dev/null 2>&1; cat '$work/cmdline.txt')\" ]"
line=$(command_line)
echo "new process command line: $line"
guid=$(sed -n 's/.* --updated \({[0-9A-F-]*}\)$/\1/p' <<<"$line")
check "it was started with --updated and an upper-case GUID" test ${#guid} -eq 38
check "the backup holds the old executable" same "$exe$guid.previous" "$work/old.exe"
check "the new running executable is held as well" bash -c "! '$wine' '$bin/update_test_tool.exe' try-replace '$exe_win'"
check "no temporary file is left" test ! -e "$exe$guid.tmp"
# The new process's first update tick comes 15 minutes after its start; the test posts
# timer 12 instead of waiting.
echo uptodate >"$work/scenario"
sleep 1
check "no check before the first tick" bash -c "! grep -q '^uptodate' '$work/requests.log'"
check "post the first update tick" tool tick
check "the backup is deleted at the first tick" wait_until 10 test ! -e "$exe$guid.previous"
check "only the new executable is left" test "$(app_files)" = "Tessaron.exe "
check "that tick's check finds nothing newer" wait_until 30 log_has "uptodate sent /apps/tessaron/updates/stable.sig"
sleep 1
check "open the popup of the new process" probe start 30000 0 "$exe_win" ""
check "its settings page" probe click 210
sleep 1
shot update-row-uptodate
stop_app

# --- 2. a release that exits with code 3 is rolled back --------------------------------
start_app rollback
check "the failing release is downloaded" wait_until 60 log_has "rollback sent /apps/tessaron/releases/1.4.1/Tessaron.exe"
old_status=0; wait "$app_pid" || old_status=$?; app_pid=""
check "the old process ends with exit code 0 (the old executable runs again)" test "$old_status" -eq 0
check "the old executable is back" wait_until 10 same "$exe" "$work/old.exe"
check "no backup or temporary file is left" test "$(app_files)" = "Tessaron.exe "
check "the old executable runs" wait_until 30 bash -c "'$wine' '$bin/update_test_tool.exe' cmdline '$(winpath "$work/cmdline.txt")' >/dev/null 2>&1; grep -q . '$work/cmdline.txt'"
line=$(command_line)
echo "restarted command line: $line"
check "with --update-retry" bash -c "[[ '$line' == *' --update-retry' ]]"
: >"$work/requests.log"
sleep 4
check "and waits 15 minutes before its next check" test ! -s "$work/requests.log"
check "open its popup" probe start 30000 0 "$exe_win" ""
check "its settings page" probe click 210
sleep 1
shot update-row-idle
stop_app

# --- 3. refusals: the executable stays byte-identical -------------------------------------
for scenario in tampered wrong-signature truncated redirect same-build; do
  case $scenario in
    truncated | same-build) last="$scenario sent /apps/tessaron/releases/1.4.1/Tessaron.exe" ;;
    redirect) last="redirect /apps/tessaron/updates/stable.json" ;;
    *) last="$scenario sent /apps/tessaron/updates/stable.sig" ;;
  esac
  start_app "$scenario"
  check "$scenario: the check runs" wait_until 60 log_has "$last"
  sleep 3
  if [ "$scenario" = tampered ]; then
    check "open the popup after the failure" probe start 30000 0 "$exe_win" ""
    check "popup visible" probe wait-visible 1 10000
    sleep 1
    shot update-footer-failed
    check "the settings page" probe click 210
    sleep 1
    shot update-row-failed
  fi
  check "$scenario: refused, the executable is unchanged" same "$exe" "$work/old.exe"
  check "$scenario: no other file beside it" test "$(app_files)" = "Tessaron.exe "
  check "$scenario: nothing beyond the refused answer was fetched" bash -c "! grep -q 'elsewhere' '$work/requests.log'"
  stop_app
done

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
