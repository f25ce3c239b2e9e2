# Sourced by run_gui_test.sh in the quick mode, after the first instance started: Tessaron
# itself over the PulseAudio null devices of pulse_devices.sh. The microphone key mutes the
# call microphone and the icon's middle button the default speaker, both with real X input;
# the device page, built anew each time the popup opens, shows the endpoints' mute state as
# Wine reports it. Wine refuses volume changes (E_NOTIMPL), so the wheel's arithmetic is the
# native tests'; here the wheel over the icon must leave the speaker's slider where it was.
qprobe() { "$wine" "$bin/device_probe.exe" "$@" | tr -d '\r'; }
cards_file=$shots/$mode-cards.txt
read_cards() { qprobe cards >"$cards_file" 2>/dev/null || true; }
# default_name SECTION: the name on the default card of the column.
default_name() { sed -n "s/^section=$1 class=Button .* text=\(.*\) — по умолчанию\$/\1/p" "$cards_file" | head -n 1; }
reopen() {  # the page is built anew from the endpoints
  probe close >/dev/null
  probe wait-visible 0 10000 >/dev/null
  probe show >/dev/null
  probe wait-visible 1 10000 >/dev/null
}
IFS=x read -r desk_w desk_h <<<"$desktop_size"
icon_x=$((desk_w - 10)) icon_y=$((desk_h - 10))
MIC_KEY="Выключать микрофон по Ctrl+Alt+M · Работает во всех программах."

check "show" probe show
check "popup visible" probe wait-visible 1 10000
check "the cards are there" qprobe wait-control "Громкость — $SPEAKER_A" 10000
read_cards
speaker=$(default_name 0)
microphone=$(default_name 1)
echo "default speaker: '$speaker', default microphone: '$microphone' (Wine has one default per flow for every role)"
check "a default speaker and microphone" test -n "$speaker" -a -n "$microphone"
check "the microphone is not muted" qprobe wait-control "Выключить звук — $microphone" 5000

check "to Settings" probe click 210
check "the microphone key is off" probe wait-item 224 1 "$MIC_KEY — выключено" 5000
check "turn it on" probe click 224
check "it is on" probe wait-item 224 1 "$MIC_KEY — включено" 5000
check "hide" probe close
check "hidden" probe wait-visible 0 10000
xdotool mousemove 300 300 click 1 key ctrl+alt+m
sleep 0.5
reopen
check "Ctrl+Alt+M muted the call microphone" qprobe wait-control "Включить звук — $microphone" 5000
check "the speaker stays on" qprobe wait-control "Выключить звук — $speaker" 5000
check "park the pointer" probe park-cursor
check "devices with the microphone muted by the key, light" shot mic-muted-light $LIGHT
check "hide" probe close
check "hidden" probe wait-visible 0 10000
xdotool mousemove 300 300 click 1 key ctrl+alt+m
sleep 0.5
reopen
check "a second Ctrl+Alt+M unmutes it" qprobe wait-control "Выключить звук — $microphone" 5000

# The middle button on the notification icon mutes the default speaker, without a popup.
check "hide" probe close
check "hidden" probe wait-visible 0 10000
xdotool mousemove "$icon_x" "$icon_y"
sleep 0.3
xdotool click 2
sleep 0.5
check "no popup from the middle button" probe expect-hidden
reopen
check "the middle button muted the speaker" qprobe wait-control "Включить звук — $speaker" 5000
check "hide" probe close
check "hidden" probe wait-visible 0 10000
xdotool mousemove "$icon_x" "$icon_y"
sleep 0.3
xdotool click 2
sleep 0.5
reopen
check "a second middle click unmutes it" qprobe wait-control "Выключить звук — $speaker" 5000
before=$(sed -n "s/^section=0 class=msctls_trackbar32 .* pos=\([0-9-]*\) .* text=Громкость — $speaker\$/\1/p" "$cards_file")
check "hide" probe close
check "hidden" probe wait-visible 0 10000
xdotool mousemove "$icon_x" "$icon_y"
sleep 0.2
xdotool mousemove $((icon_x - 1)) "$icon_y"
sleep 0.3
xdotool click 5 click 5
sleep 0.5
check "the wheel opened no popup" probe expect-hidden
reopen
read_cards
after=$(sed -n "s/^section=0 class=msctls_trackbar32 .* pos=\([0-9-]*\) .* text=Громкость — $speaker\$/\1/p" "$cards_file")
echo "speaker slider before the wheel: $before, after: $after (Wine refuses the change)"
check "a refused wheel change leaves the volume" test "$before" = "$after"
xdotool mousemove 600 300
