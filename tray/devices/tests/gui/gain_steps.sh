# Sourced by run_gui_test.sh in the gain mode: the device and gain areas over memory devices
# (tessaron_gain_gallery: one microphone with a 40-level boost). The gain memory's passes at
# start and after a resume, the gain page in both states, and the levels it remembers in the
# prefix's registry.
passes() { grep -c '^pass ' "$gain_log" 2>/dev/null || echo 0; }
wait_passes() {  # COUNT MS
  for _ in $(seq 1 $(($2 / 100))); do [ "$(passes)" -ge "$1" ] && return 0; sleep 0.1; done
  [ "$(passes)" -ge "$1" ]
}
check "the gain memory runs its two passes at start" wait_passes 2 15000
check "nothing was remembered, so the 40-level boost went to its highest level" \
  bash -c "grep -q '^pass 2 gain=39$' '$gain_log'"
check "restoring wrote nothing" bash -c "! '$wine' reg query 'HKCU\\Software\\Tessaron\\MicrophoneGain' >/dev/null 2>&1"
check "show" probe show
check "popup visible" probe wait-visible 1 10000
gain_button="Усиление — Микрофон (USB Audio)"
# The keys on a volume slider, over a device that takes every change: Up and Page Up are louder.
speaker_slider="Громкость — Динамики (Realtek Audio)"
slider_pos() { "$wine" "$bin/device_probe.exe" wait-control "$speaker_slider" 5000 | tr -d '\r' | sed -n 's/.* pos=\([0-9-]*\) .*/\1/p'; }
wait_slider_pos() {  # POSITION: within a second
  for _ in $(seq 1 10); do [ "$(slider_pos)" = "$1" ] && return 0; sleep 0.1; done
  echo "slider at $(slider_pos), expected $1"
  return 1
}
read -r vx vy <<<"$("$wine" "$bin/device_probe.exe" wait-control "$speaker_slider" 5000 | sed -n 's/^at=\([0-9-]*\),\([0-9-]*\) .*/\1 \2/p')"
xdotool mousemove "$vx" "$vy" click 1
sleep 0.3
start_pos=$(slider_pos)
echo "speaker slider after a click on its middle: $start_pos"
check "the click moved the slider to the middle" test "${start_pos:-0}" -gt 30 -a "${start_pos:-100}" -lt 70
check "park the pointer" probe park-cursor
for step in "Up +1" "Prior +5" "Right +1" "Down -1" "Next -5" "Left -1"; do
  read -r key delta <<<"$step"
  expected=$(($(slider_pos) + delta))
  xdotool key "$key"
  check "key $key moves the volume by $delta" wait_slider_pos "$expected"
done
check "the keys leave the slider where they started" test "$(slider_pos)" = "$start_pos"
check "open the gain page from the microphone's card" probe click-text "$gain_button"
check "MicrophoneGain page" probe expect-popup "Вернуться к звуку"
check "it opens on the levels 32-39, focused on the current +39 дБ" probe wait-focus 507 5000
check "gain levels 32-39, light" shot gain-upper-light $LIGHT
# The level lock's switch under the levels: it holds the microphone's 50 % and answers a call
# program that moves it.
LOCK="Не давать программам менять громкость · Tessaron вернёт уровень 50 %, если его изменит другая программа."
restores() { grep -c "^restore $1\$" "$gain_log" 2>/dev/null || true; }
check "the lock's switch is under the levels, off" probe wait-item 453 1 "$LOCK — выключено" 5000
# Tab from the current level brings the switch into view, as a user reaches it; a click on a
# control out of view scrolls nothing.
xdotool key Tab
check "Tab moves to the lock's switch" probe wait-focus 453 5000
check "lock the level" probe click 453
check "the switch is on" probe wait-item 453 1 "$LOCK — включено" 5000
check "the held level is stored as 5000 hundredths of a percent" \
  bash -c "'$wine' reg query 'HKCU\\Software\\Tessaron\\MicrophoneLevel' | tr -d '\r' | grep -qi 'REG_DWORD[[:space:]]*0x1388'"
check "park the pointer" probe park-cursor
check "gain page with the lock on, light" shot gain-lock-light $LIGHT
check "theme dark" probe theme dark
check "gain page with the lock on, dark" shot gain-lock-dark $DARK
check "theme light" probe theme light
check "a call program sets the level to 20 %" probe post 32809 2000 0
check "the lock puts 50 % back" bash -c "for i in \$(seq 1 30); do [ \$(grep -c '^restore 5000\$' '$gain_log') -ge 1 ] && exit 0; sleep 0.1; done; exit 1"
check "unlock" probe click 453
check "the switch is off" probe wait-item 453 1 "$LOCK — выключено" 5000
check "the held level is forgotten" \
  bash -c "! '$wine' reg query 'HKCU\\Software\\Tessaron\\MicrophoneLevel' 2>/dev/null | grep -qi REG_DWORD"
check "a program that moves the level now keeps it" probe post 32809 2000 0
sleep 1
check "no restore while unlocked" test "$(restores 5000)" -eq 1
check "to the first levels" probe click 451
check "the first level of the new page is focused" probe wait-focus 500 5000
check "gain levels 0-31, light" shot gain-lower-light $LIGHT
check "pick +20 дБ" probe click 520
check "back on Devices" probe expect-popup "Настройки Tessaron"
check "the gain button has the focus" bash -c "'$wine' '$bin/shell_probe.exe' focus | grep -q 'focus_name=Усиление'"
check "the chosen level is remembered as 20000 thousandths of a dB" \
  bash -c "'$wine' reg query 'HKCU\\Software\\Tessaron\\MicrophoneGain' | tr -d '\r' | grep -qi 'REG_DWORD[[:space:]]*0x4e20'"
check "devices with +20 дБ, light" shot devices-gain-light $LIGHT
check "theme dark" probe theme dark
check "park the pointer" probe park-cursor
check "open the gain page again" probe click-text "$gain_button"
check "now it opens on the first levels, focused on +20 дБ" probe wait-focus 520 5000
check "gain levels 0-31, dark" shot gain-lower-dark $DARK
check "to the next levels" probe click 452
check "the first level of that page is focused" probe wait-focus 500 5000
check "gain levels 32-39, dark" shot gain-upper-dark $DARK
check "pick +33 дБ" probe click 501
check "back on Devices" probe expect-popup "Настройки Tessaron"
check "+33 дБ is remembered" \
  bash -c "'$wine' reg query 'HKCU\\Software\\Tessaron\\MicrophoneGain' | tr -d '\r' | grep -qi 'REG_DWORD[[:space:]]*0x80e8'"
check "devices with +33 дБ, dark" shot devices-gain-dark $DARK
# A resume from sleep: the "driver" resets the boost, the memory puts the level back.
before=$(passes)
check "post a resume from sleep" probe post 536 18 0
check "a restore pass follows the resume" wait_passes $((before + 1)) 3000
check "that pass found the level the driver reset" bash -c "grep -q '^pass $((before + 1)) gain=0$' '$gain_log'"
check "and the second pass finds the remembered level back" wait_passes $((before + 2)) 5000
check "remembered +33 дБ restored" bash -c "grep -q '^pass $((before + 2)) gain=33$' '$gain_log'"
# The boost control goes away while the page is open.
check "open the gain page once more" probe click-text "$gain_button"
check "on the gain page" probe expect-popup "Вернуться к звуку"
check "the driver loses the boost control" probe post 32808 0 0
sleep 1
check "gain page without a boost, dark" shot gain-unavailable-dark $DARK
check "switch to light" probe theme light
check "gain page without a boost, light" shot gain-unavailable-light $LIGHT
check "back" probe click 210
