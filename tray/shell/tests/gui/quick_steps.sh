# Sourced by settings_steps.sh: the icon's quick actions through the real shell of the settings
# gallery, whose test area writes one line per action into $quick_log. Real X input: xdotool
# presses Ctrl+Alt+M, moves the pointer onto the notification icon and turns the wheel there.
lines() { grep -c "^$1\$" "$quick_log" 2>/dev/null || true; }
wait_lines() {  # LINE COUNT MS: until the log holds COUNT such lines
  for _ in $(seq 1 $(($3 / 100))); do [ "$(lines "$1")" -ge "$2" ] && return 0; sleep 0.1; done
  echo "log: $(tr '\n' ';' <"$quick_log" 2>/dev/null)"
  return 1
}
stays() {  # LINE COUNT MS: the log still holds exactly COUNT such lines after MS
  sleep "$(awk "BEGIN{print $3/1000}")"
  [ "$(lines "$1")" -eq "$2" ] || { echo "log: $(tr '\n' ';' <"$quick_log")"; return 1; }
}
IFS=x read -r desk_w desk_h <<<"$desktop_size"
mic_key_is() {  # 0|1: the stored setting, with what reg printed when it is not
  local out
  out=$("$wine" reg query 'HKCU\Software\Tessaron' /v MicMuteKey 2>&1 | tr -d '\r')
  grep -qi "REG_DWORD[[:space:]]*0x$1\$" <<<"$out" || { echo "reg printed: $out"; return 1; }
}
: >"$quick_log"

check "the microphone key is off" probe wait-item 224 1 "$MIC_KEY_OFF" 5000
xdotool key ctrl+alt+m
check "Ctrl+Alt+M does nothing while the switch is off" stays microphone-mute 0 1000
check "turn the microphone key on" probe click 224
check "the switch is on" probe wait-item 224 1 "$MIC_KEY_ON" 5000
check "MicMuteKey is 1" mic_key_is 1
check "theme light" probe theme light
check "park the pointer" probe park-cursor
check "settings with the microphone key on, light" shot mic-key-on-light $LIGHT
check "theme dark" probe theme dark
check "settings with the microphone key on, dark" shot mic-key-on-dark $DARK
check "theme light" probe theme light
xdotool key ctrl+alt+m
check "Ctrl+Alt+M reaches the handler" wait_lines microphone-mute 1 5000
check "hide the popup" probe close
check "hidden" probe wait-visible 0 10000
xdotool mousemove 300 300 click 1 key ctrl+alt+m
check "and with the popup closed, the desktop in front" wait_lines microphone-mute 2 5000

# Another program takes the key while ours is off: the switch turns back off and says why.
check "show" probe show
check "visible" probe wait-visible 1 10000
check "to Settings" probe click 210
check "turn the key off" probe click 224
check "the switch is off" probe wait-item 224 1 "$MIC_KEY_OFF" 5000
check "MicMuteKey is 0" mic_key_is 0
holder_out=$shots/settings-key-holder.txt
"$wine" "$bin/shell_probe.exe" hold-mic-key 6000 >"$holder_out" 2>&1 &
holder=$!
check "another program holds Ctrl+Alt+M" bash -c "for i in \$(seq 1 100); do grep -q holding '$holder_out' && exit 0; sleep 0.1; done; exit 1"
check "turn the key on while it is taken" probe click 224
check "the switch stays off and says the key is taken" probe wait-item 224 1 "$MIC_KEY_TAKEN" 5000
check "MicMuteKey stays 0" mic_key_is 0
check "park the pointer" probe park-cursor
check "settings with the key taken, light" shot mic-key-taken-light $LIGHT
check "theme dark" probe theme dark
check "settings with the key taken, dark" shot mic-key-taken-dark $DARK
check "theme light" probe theme light
wait "$holder" || true
check "once it is free, the switch turns on" probe click 224
check "on again" probe wait-item 224 1 "$MIC_KEY_ON" 5000

# The setting survives a restart and the key works at once.
check "exit for the restart" probe exit-request 30000
wait "$app_pid" || true
: >"$quick_log"
start_app
check "the restarted instance creates its window" probe wait-window 60000
xdotool mousemove 300 300 click 1 key ctrl+alt+m
check "Ctrl+Alt+M works right after the restart" wait_lines microphone-mute 1 10000
check "show" probe show
check "visible" probe wait-visible 1 10000
check "to Settings" probe click 210
check "the switch is on after the restart" probe wait-item 224 1 "$MIC_KEY_ON" 5000
check "hide" probe close
check "hidden" probe wait-visible 0 10000

# The notification icon sits at the right end of the taskbar, at the bottom of the desktop.
icon_x=$((desk_w - 10)) icon_y=$((desk_h - 10))
# wheel_over_icon COUNT: moves onto the icon and turns one notch up until the log holds COUNT
# notches up. The hook goes in on the icon's mouse-move callback, which Wine's taskbar delivers
# when it gets to it: on a loaded machine later than any fixed pause, so a notch that went by
# before the hook was in is tried again (at most five times; a notch the hook took is never
# sent twice).
wheel_over_icon() {
  local attempt
  for attempt in 1 2 3 4 5; do
    xdotool mousemove "$icon_x" "$icon_y"
    sleep 0.2
    xdotool mousemove $((icon_x - 1)) "$icon_y"
    sleep 0.3
    xdotool click 4
    if wait_lines "wheel 120" "$1" 1500 >/dev/null; then echo "taken on attempt $attempt"; return 0; fi
  done
  echo "log: $(tr '\n' ';' <"$quick_log")"
  return 1
}
xdotool mousemove 600 300
sleep 0.3
check "a wheel notch up over the icon" wheel_over_icon 1
xdotool click 5 click 5
check "two notches down" wait_lines "wheel -120" 2 3000
xdotool click 2
check "the middle button mutes" wait_lines speaker-mute 1 3000
check "the middle button opened no popup" probe expect-hidden
# Away from the icon the hook comes out: the wheel goes to whatever is under the pointer.
xdotool mousemove 600 300
sleep 0.1
xdotool mousemove 610 310
sleep 0.6
xdotool click 4 click 4
check "a wheel away from the icon is not taken" stays "wheel 120" 1 1000
# Back over the icon the hook goes in again.
check "back over the icon the wheel is taken again" wheel_over_icon 2
xdotool mousemove 600 300
sleep 0.3
check "show for the exit item" probe show
check "visible" probe wait-visible 1 10000
check "to Settings" probe click 210
