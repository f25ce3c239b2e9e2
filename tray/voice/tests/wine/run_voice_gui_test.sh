#!/usr/bin/env bash
# The voice page in a real popup under Wine, with the live meter capturing a PulseAudio
# monitor that paplay feeds with speech in noise: screenshots of the page idle, recording with
# moving meters and playing, in light and dark, on a wide or a narrow desktop.
#
# usage: run_voice_gui_test.sh wide|narrow|product WINE WINESERVER PREFIX BIN_DIR SHOT_DIR
# wide and narrow run the voice gallery (the real page over an in-memory store); product runs
# Tessaron.exe itself and opens the page from the monitor microphone's card.
set -euo pipefail
mode=$1 wine=$2 wineserver=$3 prefix=$4 bin=$5 shots=$6
case $mode in
  wide|product) desktop_size=1280x800 ;;
  narrow) desktop_size=520x600 ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$shots/work-$mode
rm -rf "$work"
mkdir -p "$shots" "$work"
source "$(dirname "$0")/pulse_fixture.sh"
source "$(dirname "$0")/../../../../tests/support/wine_desktop.sh"

failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
probe() { "$wine" "$bin/shell_probe.exe" "$@"; }

xvfb_pid="" app_pid="" play_pid=""
cleanup() {
  [ -n "$play_pid" ] && kill "$play_pid" 2>/dev/null || true
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$app_pid" ]; then wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  stop_pulse
}
trap cleanup EXIT

start_pulse "$work/pulse"
make_speech_in_noise "$work"
( while true; do paplay -d vc_in "$work/speech-in-noise.wav" 2>/dev/null || exit 0; done ) &
play_pid=$!

start_private_xvfb "$desktop_size" || exit 1

[ -f "$prefix/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1
use_virtual_desktop "$wine" "$wineserver" "$desktop_size"
"$wineserver" -k >/dev/null 2>&1 || true

# shot NAME BACKGROUND_HEX: once the popup's corner shows the theme's background.
shot() {
  local name=$1 want=$2 file="$shots/$mode-$1.png" rect l t r b got=""
  rect=$(probe expect-popup | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p')
  IFS=, read -r l t r b <<<"$rect"
  for _ in $(seq 1 100); do
    import -window root -display "$display" "$file" 2>/dev/null || true
    if [ -s "$file" ]; then
      got=$(convert "$file" -format "%[hex:p{$((l + 6)),$((t + 6))}]" info: 2>/dev/null | cut -c1-6)
      [ "$got" = "$want" ] && break
    fi
    sleep 0.1
  done
  echo "screenshot $file, popup corner #$got"
  [ "$got" = "$want" ]
}
LIGHT=FBFBF9
DARK=1D2123

if [ "$mode" = product ]; then
  dprobe() { "$wine" "$bin/device_probe.exe" "$@" | tr -d '\r'; }
  source "$(dirname "$0")/voice_app.sh"
  check "Tessaron shows its popup" start_tessaron "$bin/Tessaron.exe" "$shots/$mode-app-stderr.txt"
  check "the monitor microphone's voice button opens the voice page" open_voice_page "Monitor of VoiceCheckIn"
  sleep 2
  check "product voice page, live meters" shot voice-live-light $LIGHT
  check "record" probe click 430
  sleep 6
  check "play processed" probe click 432
  sleep 1.2
  check "product voice page playing" shot voice-playing-light $LIGHT
  sleep 5
  check "back to Devices" probe click 210
  check "Devices again" probe expect-popup "Настройки Tessaron"
  check "ExitRequest ends the process with code 0" probe exit-request 30000
  wait "$app_pid" || true
  app_pid=""
  echo "$mode: $failures failed"
  [ "$failures" -eq 0 ]
  exit
fi

"$wine" "$bin/tessaron_voice_gallery.exe" &
app_pid=$!
check "the gallery creates its window" probe wait-window 60000
check "park the pointer" probe park-cursor
check "show" probe show
check "popup visible" probe wait-visible 1 10000

for theme in light dark; do
  want=$LIGHT; [ $theme = dark ] && want=$DARK
  check "theme $theme" probe theme $theme
  check "to Settings" probe click 210
  opener=950; [ $theme = dark ] && opener=951
  check "open the voice page" probe click $opener
  check "voice page" probe expect-popup "Вернуться к звуку"
  sleep 2  # the meter connects and the levels move
  check "voice page idle, $theme" shot voice-idle-$theme $want
  check "record" probe click 430
  # A click focuses the button, which scrolls a narrow page down to it: the wheel brings the
  # meters back into view.
  if [ "$mode" = narrow ]; then
    xdotool mousemove 250 300 click --repeat 6 4
    check "park the pointer" probe park-cursor
  fi
  sleep 2.2
  check "voice page recording, $theme" shot voice-recording-$theme $want
  sleep 3.5
  check "voice page with a recording, $theme" shot voice-recorded-$theme $want
  check "play processed" probe click 432
  if [ "$mode" = narrow ]; then
    xdotool mousemove 250 300 click --repeat 6 4
    check "park the pointer" probe park-cursor
  fi
  sleep 1.2
  check "voice page playing, $theme" shot voice-playing-$theme $want
  sleep 5
  check "profile page" probe click 411
  check "profile page shown" probe expect-popup "К улучшению голоса"
  check "profile page, $theme" shot profile-$theme $want
  check "choose Studio" probe click 462
  check "back on the voice page" probe expect-popup "Вернуться к звуку"
  check "back to Devices" probe click 210
done

check "ExitRequest ends the process with code 0" probe exit-request 30000
wait "$app_pid" || true
app_pid=""
echo "$mode: $failures failed"
[ "$failures" -eq 0 ]
