# Sourced by run_gui_test.sh in the devices modes, after the first instance started: checks
# the device page against the PulseAudio null devices of pulse_devices.sh, with real input
# where a user would click.
# Wine's console output ends its lines with CR LF.
dprobe() { "$wine" "$bin/device_probe.exe" "$@" | tr -d '\r'; }
cards_file=$shots/$mode-cards.txt
read_cards() { dprobe cards >"$cards_file" 2>/dev/null || true; }
# control_at NAME: the screen centre of the control with that accessible name, as "X Y".
control_at() { dprobe wait-control "$1" 5000 | sed -n 's/^at=\([0-9-]*\),\([0-9-]*\) .*/\1 \2/p'; }
slider_rect() { dprobe wait-control "$1" 5000 | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p'; }
count_cards() { grep -c "^section=$1 class=msctls_trackbar32" "$cards_file" || true; }

check "second start opens the popup" probe start 30000 0 "$exe_win" ""
check "popup visible" probe wait-visible 1 10000
check "park the pointer" probe park-cursor
check "the speaker cards are there" dprobe wait-control "Громкость — $SPEAKER_A" 10000
read_cards
cat "$cards_file"

# Wine lists every null device with its description, one "PulseAudio" endpoint per flow and a
# "Monitor of ..." microphone per sink.
sinks=$(pactl list short sinks | wc -l)
sources=$(pactl list short sources | wc -l)  # the null sources and the sinks' monitors
check "one speaker card per null sink plus PulseAudio ($((sinks + 1)))" test "$(count_cards 0)" -eq $((sinks + 1))
check "one microphone card per source and monitor plus PulseAudio ($((sources + 1)))" \
  test "$(count_cards 1)" -eq $((sources + 1))
for name in "$SPEAKER_A" "$SPEAKER_B" PulseAudio; do
  check "speaker card '$name'" grep -Eq "^section=0 class=Button .* text=$name( — по умолчанию)?\$" "$cards_file"
done
for name in "$MICROPHONE_A" "Monitor of $SPEAKER_A" "Monitor of $SPEAKER_B" PulseAudio; do
  check "microphone card '$name'" grep -Eq "^section=1 class=Button .* text=$name( — по умолчанию)?\$" "$cards_file"
done
for s in 0 1; do
  check "exactly one default mark in column $s" test "$(grep -c "^section=$s .* — по умолчанию\$" "$cards_file")" -eq 1
done
echo "default devices as Wine reports them: $(grep ' — по умолчанию$' "$cards_file" | sed 's/.* text=//' | tr '\n' ';')"
check "microphones have voice buttons" grep -q "^section=1 .* text=Улучшение голоса — $MICROPHONE_A\$" "$cards_file"
if grep -q "text=Усиление — " "$cards_file"; then
  echo "a gain button is shown"
else
  echo "note: Wine offers no device topology, so no microphone has a boost control (the native tests carry the boost walk)"
fi

check "devices page, light" shot page-light $LIGHT
check "switch to dark" probe theme dark
check "devices page, dark" shot page-dark $DARK
check "switch to light" probe theme light

if [ "$mode" = devices ]; then
  # Mute with a real click: the button's accessible name follows the new state.
  read -r mx my <<<"$(control_at "Выключить звук — $SPEAKER_A")"
  xdotool mousemove "$mx" "$my" click 1
  check "a click on mute mutes the speaker" dprobe wait-control "Включить звук — $SPEAKER_A" 5000
  xdotool mousemove "$mx" "$my" click 1
  check "a second click unmutes it" dprobe wait-control "Выключить звук — $SPEAKER_A" 5000
  check "park the pointer" probe park-cursor

  # The volume slider moved with a real click. Wine refuses the volume change (E_NOTIMPL), so
  # the footer must show the failure; the native tests carry the successful path.
  # After an earlier failure (the process gone, the page elsewhere) the probes find neither the
  # slider nor the popup: that is said and counted, instead of ending the run on a bad rectangle.
  slider=$(slider_rect "Громкость — $SPEAKER_A" || true)
  rect='^-?[0-9]+,-?[0-9]+,-?[0-9]+,-?[0-9]+$'
  changed=""
  if [[ $slider =~ $rect ]]; then
    IFS=, read -r sl st sr sb <<<"$slider"
    changed=$(footer_change_on_click $((sl + (sr - sl) / 4)) $(((st + sb) / 2)) volume || true)
  fi
  if [[ $changed =~ ^[0-9]+$ ]]; then
    echo "footer pixels changed by the slider click: $changed"
    check "the failed volume change shows its message in the footer" test "$changed" -gt 50
  else
    check "the volume slider (rect '$slider') and the popup are found for the click" false
  fi
  read_cards
  pos=$(grep "^section=0 class=msctls_trackbar32 .* text=Громкость — $SPEAKER_A\$" "$cards_file" | sed 's/.* pos=\([0-9-]*\) .*/\1/')
  echo "slider position after the click: $pos (Wine keeps the volume at 100 %)"
  check "the slider jumped towards the click" test "${pos:-100}" -lt 60
  check "volume failure, light" shot volume-failed-light $LIGHT
  check "park the pointer" probe park-cursor

  # A source loaded while the popup is open: Wine may tell the page (DevicesChanged, then the
  # rebuild timer), or the next rebuild (showing the popup again) may list it; Debian's Wine 8
  # does neither and lists it only to a process started after the load.
  pactl load-module module-null-source source_name=tessaron_late description="$MICROPHONE_LATE" >/dev/null
  if dprobe wait-control "Громкость — $MICROPHONE_LATE" 3000 >/dev/null; then
    echo "the new microphone arrived through the device notification"
  else
    check "hide" probe close
    check "hidden" probe wait-visible 0 10000
    check "show again" probe show
    check "visible again" probe wait-visible 1 10000
    if dprobe wait-control "Громкость — $MICROPHONE_LATE" 3000 >/dev/null; then
      echo "no device notification from Wine; the new microphone came with the next rebuild"
    else
      echo "note: Wine sent no device notification and its running process keeps its device list;" \
        "the new microphone is checked in a process started after the load"
      check "exit the first instance" probe exit-request 30000
      wait "$app_pid" || true
      "$wine" "$exe" 2>>"$app_log" &
      app_pid=$!
      check "a new first instance" probe wait-window 60000
      check "show it" probe show
      check "visible" probe wait-visible 1 10000
      check "the new microphone's card in the new process" dprobe wait-control "Громкость — $MICROPHONE_LATE" 10000
    fi
  fi
  read_cards
  check "one more microphone card" test "$(count_cards 1)" -eq $((sources + 2))
fi

# Called after the first instance has ended: the object counts over meter ticks and rebuilds.
check_device_objects() {
  local out=$shots/device-objects.txt
  "$wine" "$bin/device_objects_check.exe" >"$out" 2>&1 || true
  cat "$out"
  check "GDI and USER objects are the same after 2,000 meter ticks and 200 rebuilds" grep -q "objects: equal" "$out"
  # Which session pieces Wine has, and the page where it cannot list sessions.
  local sessions_out=$shots/session-probe.txt
  "$wine" "$bin/session_wine_probe.exe" >"$sessions_out" 2>&1 || true
  tr -d '\r' <"$sessions_out"
  check "the session probe's checks hold (no program rows, no footer text, no retry where Wine cannot list sessions)" \
    grep -q "session probe: 0 failed" "$sessions_out"
}
