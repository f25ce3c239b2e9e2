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
  pos_before=$(grep "^section=0 class=msctls_trackbar32 .* text=Громкость — $SPEAKER_A\$" "$cards_file" | sed 's/.* pos=\([0-9-]*\) .*/\1/')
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
  echo "slider position before the click: $pos_before, after it: $pos (Wine keeps the volume at 100 %)"
  check "the refused change put the slider back to the volume read" test "${pos:-x}" = "${pos_before:-y}"
  check "volume failure, light" shot volume-failed-light $LIGHT
  check "park the pointer" probe park-cursor

  # A click on a card that reaches below the pane's edge acts where it landed: the pane does
  # not scroll under the pointer, so one click mutes. Keyboard focus still scrolls the card in.
  read_cards
  last_mic=$(grep "^section=1 class=Button .* text=Выключить звук — " "$cards_file" | tail -1 | sed 's/.* text=Выключить звук — //')
  last_voice=$(dprobe wait-control "Улучшение голоса — $last_mic" 5000 | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p')
  pane=$(dprobe pane 1 | sed -n 's/^rect=//p')
  mute_before=$(slider_rect "Выключить звук — $last_mic")
  echo "last microphone card '$last_mic': mute $mute_before, voice button $last_voice, pane $pane"
  IFS=, read -r _ _ _ pane_bottom <<<"$pane"
  IFS=, read -r _ mute_top _ mute_bottom <<<"$mute_before"
  IFS=, read -r _ _ _ voice_bottom <<<"$last_voice"
  check "the last microphone card reaches below the pane with its mute in view" \
    test "${voice_bottom:-0}" -gt "${pane_bottom:-0}" -a "${mute_bottom:-9999}" -le "${pane_bottom:-0}"
  read -r mx my <<<"$(control_at "Выключить звук — $last_mic")"
  xdotool mousemove "$mx" "$my" click 1
  check "one click on that mute mutes the microphone" dprobe wait-control "Включить звук — $last_mic" 3000
  check "the pane did not scroll under the pointer" \
    test "$(slider_rect "Включить звук — $last_mic")" = "$mute_before"
  xdotool mousemove "$mx" "$my" click 1
  check "a second click unmutes it" dprobe wait-control "Выключить звук — $last_mic" 3000
  check "park the pointer" probe park-cursor
  xdotool key Tab Tab
  voice_after=$(dprobe wait-control "Улучшение голоса — $last_mic" 5000 | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p')
  IFS=, read -r _ _ _ voice_bottom <<<"$voice_after"
  echo "after Tab to the voice button: $voice_after"
  check "Tab onto the card scrolls it into view" test "${voice_bottom:-9999}" -le "${pane_bottom:-0}"

  # Wine's own default-device change (what its audio settings write) reaches the page through
  # the device notifier while the page stays open: the default mark moves within a second.
  for entry in "render $SPEAKER_B" "capture $MICROPHONE_A" "render $SPEAKER_A"; do
    read -r flow name <<<"$entry"
    check "'$name' is not marked default yet" bash -c "! '$wine' '$bin/device_probe.exe' wait-control '$name — по умолчанию' 0 >/dev/null"
    check "Wine's default $flow device becomes '$name': the mark moves within a second" \
      dprobe wine-default "$flow" "$name" "$name — по умолчанию" 1000
  done
  # The prefix outlives the run: Wine's own choice of defaults comes back for the next one.
  "$wine" reg delete 'HKCU\Software\Wine\Drivers\winepulse.drv' /v DefaultOutput /f >/dev/null 2>&1 || true
  "$wine" reg delete 'HKCU\Software\Wine\Drivers\winepulse.drv' /v DefaultInput /f >/dev/null 2>&1 || true
  read_cards
  for s in 0 1; do
    check "still exactly one default mark in column $s" test "$(grep -c "^section=$s .* — по умолчанию\$" "$cards_file")" -eq 1
  done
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
