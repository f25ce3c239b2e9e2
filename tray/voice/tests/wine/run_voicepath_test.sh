#!/usr/bin/env bash
# The voice path end to end under Wine: Tessaron.exe (the test build whose launcher starts the
# journaled helper) on Wine's desktop over a PulseAudio null microphone. The voice page's
# "Включить в приложениях" is pressed with real input; the registry stand-in then finds the
# class in the microphone's mode list, lets COM load the DLL from the install folder and
# streams speech in noise through it while the page changes the profile and an option and
# finally removes the processing again. check_voicepath.py judges the stand-in's log and
# output and the registry exports taken before, between and after.
#
# usage: run_voicepath_test.sh WINE WINESERVER PREFIX BIN_DIR OUT_DIR
set -euo pipefail
wine=$1 wineserver=$2 prefix=$3 bin=$4 out=$5
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$out/work
rm -rf "$out"
mkdir -p "$work"
here=$(dirname "$0")
source "$here/pulse_fixture.sh"
source "$here/../../../../tests/support/wine_desktop.sh"
source "$here/voice_app.sh"

failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
must() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what (the rest cannot run)"; exit 1; fi
}
probe() { "$wine" "$bin/shell_probe.exe" "$@"; }
dprobe() { "$wine" "$bin/device_probe.exe" "$@" | tr -d '\r'; }
vprobe() { "$wine" "$bin/voicepath_probe.exe" "$@" | tr -d '\r'; }
standin_find() { "$wine" "$bin/registry_standin.exe" find "$id" >"$work/find-$1.txt" 2>&1; }

xvfb_pid="" app_pid="" standin_pid="" play_pid=""
cleanup() {
  [ -n "$play_pid" ] && kill "$play_pid" 2>/dev/null || true
  "$wineserver" -k >/dev/null 2>&1 || true
  for p in $app_pid $standin_pid; do wait "$p" 2>/dev/null || true; done
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  stop_pulse
}
trap cleanup EXIT

# A fresh prefix every run: what an install writes is judged against a registry that has never
# seen one.
"$wineserver" -k >/dev/null 2>&1 || true
rm -rf "$prefix"
start_pulse "$work/pulse"
make_speech_in_noise "$work"
# The live meter of the page has something to show; the stand-in reads the recording itself.
( while true; do paplay -d vc_in "$work/speech-in-noise.wav" 2>/dev/null || exit 0; done ) &
play_pid=$!
start_private_xvfb 1280x800 || exit 1
"$wine" wineboot -i >/dev/null 2>&1
use_virtual_desktop "$wine" "$wineserver" 1280x800

mic="Monitor of VoiceCheckIn"
id=$(vprobe endpoint "$mic" || true)
must "the null microphone is a capture endpoint ($id)" test -n "$id"
guid=${id#*\}.}
endpoint_key="HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\$guid"
# Windows gives every capture endpoint an FxProperties key; Wine's endpoints have none.
"$wine" reg add "$endpoint_key\\FxProperties" /f >/dev/null
export_registry() {
  "$wine" regedit /E "$work/$1-classes.reg" "HKEY_LOCAL_MACHINE\\Software\\Classes"
  "$wine" regedit /E "$work/$1-endpoint.reg" "$endpoint_key"
}
export_registry before
standin_find before && code=0 || code=$?
check "before: the stand-in finds no class in the mode list (exit $code)" test "$code" -eq 3

# shot NAME: a screenshot of the whole desktop once the page has painted.
shot() {
  sleep 0.5
  import -window root -display "$display" "$out/$1.png" 2>/dev/null
  echo "screenshot $out/$1.png"
}
# click_control ID: real mouse input on a control of the page.
click_control() {
  local at
  at=$(vprobe control "$1" 10000 | sed -n 's/^at=\([0-9-]*\),\([0-9-]*\) .*/\1 \2/p')
  [ -n "$at" ] || return 1
  read -r x y <<<"$at"
  xdotool mousemove "$x" "$y" click 1
  probe park-cursor >/dev/null
}

must "Tessaron shows its popup" start_tessaron "$bin/voicepath/Tessaron.exe" "$out/app-stderr.txt"
must "the microphone's voice button opens the voice page" open_voice_page "$mic"
check "not installed: the page offers to install" probe wait-item 441 1 "Включить в приложениях" 10000
shot voicepath-1-not-installed

must "press «Включить в приложениях»" click_control 441
check "the page reports the installation" probe wait-item 434 0 \
  "Обработка подключена. Переподключите микрофон или перезапустите Windows." 40000
check "the button now removes" probe wait-item 440 1 "Отключить в приложениях" 5000
shot voicepath-2-installed
export_registry installed
standin_find installed && code=0 || code=$?
check "installed: the stand-in finds and creates the class (exit $code)" test "$code" -eq 0
check "installed: COM loaded the DLL from the install folder" \
  grep -q 'dll=C:\\Program Files\\Tessaron Voice\\TessaronVoice-1.4.0.dll' "$work/find-installed.txt"
cat "$work/find-installed.txt"

# One stream through all the changes: 7 s with the installed word, then the profile, 4 s, an
# option, 4 s, the removal, and the rest passed through.
"$wine" "$bin/registry_standin.exe" stream "$id" "$work/speech-in-noise.wav" "$work/processed.wav" \
  "$work/standin-log.txt" 26 >"$work/standin-out.txt" 2>&1 &
standin_pid=$!
for _ in $(seq 1 300); do grep -q '^started' "$work/standin-log.txt" 2>/dev/null && break; sleep 0.1; done
must "the stand-in locked the object and streams" grep -q '^started' "$work/standin-log.txt"
sleep 7
check "open the profile page" click_control 411
check "profile page shown" probe expect-popup "К улучшению голоса"
check "choose «Студийный»" click_control 462
check "back on the voice page" probe expect-popup "Вернуться к звуку"
probe park-cursor >/dev/null
sleep 4
check "switch «Ровная громкость»" click_control 422
shot voicepath-3-changed
sleep 4
check "press «Отключить в приложениях»" click_control 440
check "the page reports the removal" probe wait-item 434 0 \
  "Обработка в приложениях отключена. Если звук не изменился, перезапустите Windows." 40000
check "the button installs again" probe wait-item 441 1 "Включить в приложениях" 5000
shot voicepath-4-removed
wait "$standin_pid" && code=0 || code=$?
standin_pid=""
check "the stand-in streamed to the end (exit $code)" test "$code" -eq 0
cat "$work/standin-out.txt"
standin_find removed && code=0 || code=$?
check "removed: the class is no longer in the mode list (exit $code)" test "$code" -eq 3
export_registry removed

check "the stand-in's stream and the registry exports" \
  /usr/bin/python3 "$here/check_voicepath.py" "$work" "$guid"

# The settings file as the page sees it: installed again, then the file is taken away, cut to
# the wrong size, or given a second link while the page is closed; the page says so on opening
# and the install button repairs what it may.
settings_file="$prefix/drive_c/Program Files/Tessaron Voice/${guid:20:4}${guid:25:12}.bin"
unavailable="Обработка установлена, но файл настроек недоступен. Нажмите «Включить в приложениях», чтобы восстановить его."
connected="Обработка голоса подключена к этому микрофону. Изменения сохраняются автоматически."
check "install again" click_control 441
check "installed again" probe wait-item 440 1 "Отключить в приложениях" 40000
reopen() { probe click 210 >/dev/null && probe expect-popup "Настройки Tessaron" >/dev/null && open_voice_page "$mic"; }
for damage in missing wrong-size; do
  case $damage in
    missing) rm -f "$settings_file" ;;
    wrong-size) printf '\xf9\x07\x00\x00\x00\x00\x00\x00' >"$settings_file" ;;
  esac
  check "reopen the page with the settings file $damage" reopen
  check "$damage: the page says the settings file is unavailable" probe wait-item 434 0 "$unavailable" 5000
  check "$damage: the button offers the repair" probe wait-item 441 1 "Включить в приложениях" 5000
  shot "voicepath-5-settings-$damage"
  check "$damage: press «Включить в приложениях»" click_control 441
  check "$damage: repaired, the page says processing is connected" probe wait-item 434 0 "$connected" 40000
  check "$damage: the file holds the page's word again" \
    test "$(od -An -tx1 "$settings_file" | tr -d ' \n')" = "ba070000"
done
ln "$settings_file" "$work/second-link.bin"
check "reopen the page with a hard-linked settings file" reopen
check "hard link: the page says the settings file is unavailable" probe wait-item 434 0 "$unavailable" 5000
check "hard link: press «Включить в приложениях»" click_control 441
check "hard link: the helper refuses it with code 29" \
  probe wait-item 434 0 "Не удалось изменить обработку. Код Windows 29." 40000
shot voicepath-6-settings-hard-link
check "hard link: the file is untouched" test "$(od -An -tx1 "$settings_file" | tr -d ' \n')" = "ba070000"

check "ExitRequest ends the process with code 0" probe exit-request 30000
wait "$app_pid" || true
app_pid=""
check "no unhandled exception in the application" bash -c "! grep -q 'Unhandled' '$out/app-stderr.txt'"
echo "voicepath: $failures failed"
[ "$failures" -eq 0 ]
