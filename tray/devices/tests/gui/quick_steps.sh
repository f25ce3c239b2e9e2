# Sourced by run_gui_test.sh in the quick mode, after the first instance started: the device,
# settings and quick-action areas over the PulseAudio null devices of pulse_devices.sh
# (tessaron_quick_gallery), with real X input. Ctrl+Alt+M mutes the call microphone, the
# icon's middle button the default speaker, and the wheel over the icon asks the speaker for
# a new volume, which Wine refuses (E_NOTIMPL) and the volume stays. Wine keeps a mute inside
# the volume object that set it, so the gallery writes what the quick actions' own objects
# report into $quick_log.
IFS=x read -r desk_w desk_h <<<"$desktop_size"
icon_x=$((desk_w - 10)) icon_y=$((desk_h - 10))
MIC_KEY="Выключать микрофон по Ctrl+Alt+M · Работает во всех программах."
OK=0x00000000
NOT_IMPLEMENTED=0x80004001
wait_line() {  # LINE MS: until the log holds the line
  for _ in $(seq 1 $(($2 / 100))); do grep -qx "$1" "$quick_log" 2>/dev/null && return 0; sleep 0.1; done
  echo "log: $(tr '\n' ';' <"$quick_log" 2>/dev/null)"
  return 1
}
over_icon() {  # moves onto the icon so that its mouse-move callbacks put the wheel hook in
  xdotool mousemove 600 300
  sleep 0.2
  xdotool mousemove "$icon_x" "$icon_y"
  sleep 0.2
  xdotool mousemove $((icon_x - 1)) "$icon_y"
  sleep 0.3
}

check "show" probe show
check "popup visible" probe wait-visible 1 10000
check "to Settings" probe click 210
check "the microphone key is off" probe wait-item 224 1 "$MIC_KEY — выключено" 5000
check "turn it on" probe click 224
check "it is on" probe wait-item 224 1 "$MIC_KEY — включено" 5000
check "hide" probe close
check "hidden" probe wait-visible 0 10000

xdotool mousemove 300 300 click 1 key ctrl+alt+m
check "Ctrl+Alt+M muted the call microphone" wait_line "microphone mute hr=$OK muted=1 volume=100" 5000
over_icon
sleep 2
import -window root -display "$display" "$shots/$mode-tooltip-microphone-muted.png" 2>/dev/null || true
xdotool mousemove 300 300 click 1 key ctrl+alt+m
check "a second Ctrl+Alt+M unmutes it" wait_line "microphone mute hr=$OK muted=0 volume=100" 5000

over_icon
xdotool click 2
check "the middle button muted the speaker" wait_line "speaker mute hr=$OK muted=1 volume=100" 5000
check "no popup from the middle button" probe expect-hidden
xdotool mousemove $((icon_x - 2)) "$icon_y"
sleep 2
import -window root -display "$display" "$shots/$mode-tooltip-speaker-muted.png" 2>/dev/null || true
xdotool click 2
check "a second middle click unmutes it" wait_line "speaker mute hr=$OK muted=0 volume=100" 5000

over_icon
xdotool click 5
check "a wheel notch down asks for 98 %; Wine refuses and the volume stays" \
  wait_line "speaker volume 98 hr=$NOT_IMPLEMENTED muted=0 volume=100" 5000
check "the wheel opened no popup" probe expect-hidden
xdotool mousemove 600 300
echo "quick actions as the endpoints reported them: $(tr '\n' ';' <"$quick_log")"
