# Sourced by run_gui_test.sh in the gain mode: the device gallery (in-memory devices, one
# microphone with a 40-level boost) and its gain page in both states, with real clicks where a
# user would click.
dprobe() { "$wine" "$bin/device_probe.exe" "$@" | tr -d '\r'; }
control_at() { dprobe wait-control "$1" 5000 | sed -n 's/^at=\([0-9-]*\),\([0-9-]*\) .*/\1 \2/p'; }
focus_name() { probe focus | tr -d '\r' | sed -n 's/.*focus_name=//p'; }
gain_button="Усиление — Микрофон (USB Audio Device), +33 дБ"

check "show" probe show
check "popup visible" probe wait-visible 1 10000
check "park the pointer" probe park-cursor
check "the microphone with a boost has its gain button" dprobe wait-control "$gain_button" 5000
check "gallery cards, light" shot cards-light $LIGHT
check "switch to dark" probe theme dark
check "gallery cards, dark" shot cards-dark $DARK
check "switch to light" probe theme light

read -r gx gy <<<"$(control_at "$gain_button")"
xdotool mousemove "$gx" "$gy" click 1
check "the gain button opens the gain page" probe expect-popup "Вернуться к звуку"
# +33 dB is level 33: the page opens at offset 32 with its item (500 + 1) focused.
check "the current level is on the first page shown and has the focus" probe wait-focus 501 5000
check "park the pointer" probe park-cursor
check "gain levels 32-39, light" shot levels-next-light $LIGHT
check "switch to dark" probe theme dark
check "gain levels 32-39, dark" shot levels-next-dark $DARK
check "previous levels" probe click 451
check "the first level takes the focus" probe wait-focus 500 5000
check "gain levels 0-31, dark" shot levels-first-dark $DARK
check "switch to light" probe theme light
check "gain levels 0-31, light" shot levels-first-light $LIGHT

check "choose +10 dB" probe click 510
check "back on Devices" probe expect-popup "Настройки Tessaron"
check "the card shows the new level" dprobe wait-control "Усиление — Микрофон (USB Audio Device), +10 дБ" 5000
check "the focus is back on the gain button" test "$(focus_name)" = "Усиление — Микрофон (USB Audio Device), +10 дБ"

check "open the gain page of a microphone that is gone" dprobe post $((0x8000 + 50))
check "gain page" probe expect-popup "Вернуться к звуку"
check "park the pointer" probe park-cursor
check "gain unavailable, light" shot unavailable-light $LIGHT
check "switch to dark" probe theme dark
check "gain unavailable, dark" shot unavailable-dark $DARK
check "back from the page of a microphone that is gone" probe click 210
check "Devices again" probe expect-popup "Настройки Tessaron"
check "switch to light" probe theme light
