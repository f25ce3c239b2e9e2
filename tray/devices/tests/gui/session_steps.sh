# Sourced by run_gui_test.sh in the sessions mode: the device area over memory devices and
# memory audio sessions (tessaron_sessions_gallery). The programs' rows under the cards, their
# Tab order, the screenshots, a mute click, a change made elsewhere, a refused change, a
# program that starts recording and one that quits, with real input where a user would click.
dprobe() { "$wine" "$bin/device_probe.exe" "$@" | tr -d '\r'; }
cards_file=$shots/$mode-cards.txt
read_cards() { dprobe cards >"$cards_file" 2>/dev/null || true; }
control_at() { dprobe wait-control "$1" 5000 | sed -n 's/^at=\([0-9-]*\),\([0-9-]*\) .*/\1 \2/p'; }
slider_rect() { dprobe wait-control "$1" 5000 | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p'; }
slider_pos() { grep "class=msctls_trackbar32 .* text=$1\$" "$cards_file" | sed 's/.* pos=\([0-9-]*\) .*/\1/'; }
top_of() { grep "text=$1\$" "$cards_file" | sed 's/.* rect=-\{0,1\}[0-9]*,\(-\{0,1\}[0-9]*\),.*/\1/'; }
focus_name() { "$wine" "$bin/shell_probe.exe" focus | tr -d '\r' | sed -n 's/.*focus_name=//p'; }
# wait_pos NAME POS MS: the slider of that name reaches the position.
wait_pos() {
  for _ in $(seq 1 $(($3 / 100))); do read_cards; [ "$(slider_pos "$1")" = "$2" ] && return 0; sleep 0.1; done
  false
}
# wait_gone NAME MS: no visible control has that name any more.
wait_gone() {
  for _ in $(seq 1 $(($2 / 100))); do read_cards; grep -q "text=$1\$" "$cards_file" || return 0; sleep 0.1; done
  false
}
SPEAKER="Динамики (Realtek Audio)"
HEADPHONES="Наушники (USB Audio)"

check "show" probe show
check "popup visible" probe wait-visible 1 10000
check "the player's row under the speaker" dprobe wait-control "Громкость — Плеер" 5000
read_cards
cat "$cards_file"
check "the player and the browser are speaker rows" \
  bash -c "grep -q '^section=0 .*text=Громкость — Плеер\$' '$cards_file' && grep -q '^section=0 .*text=Громкость — Браузер\$' '$cards_file'"
check "the call is a microphone row" grep -q "^section=1 .*text=Громкость — Звонок\$" "$cards_file"
check "the player's two sessions are one row" test "$(grep -c 'text=Громкость — Плеер$' "$cards_file")" -eq 1
check "the mute buttons carry the programs' names" grep -q "text=Выключить звук — Браузер\$" "$cards_file"
check "the later program comes first" test "$(top_of "Громкость — Плеер")" -lt "$(top_of "Громкость — Браузер")"
check "the rows sit between the speaker card and the headphones card" \
  bash -c "[ $(top_of "Громкость — $SPEAKER") -lt $(top_of "Громкость — Плеер") ] && \
           [ $(top_of "Громкость — Браузер") -lt $(top_of "Громкость — $HEADPHONES") ]"
check "the headphones, with nothing playing, have no rows: 2 cards and 2 programs in the column" \
  test "$(grep -c '^section=0 class=msctls_trackbar32' "$cards_file")" -eq 4

# Tab from the speaker card's slider: its programs' rows come next, top to bottom, then the
# next card.
check "keyboard mode: the open popup stays on the screen" probe reshow
order=()
previous=$(focus_name)
for _ in $(seq 1 14); do
  xdotool key Tab
  # The key goes through the X server into Wine: wait until the focus has moved.
  now=$previous
  for _ in $(seq 1 20); do
    now=$(focus_name)
    [ "$now" != "$previous" ] && break
    sleep 0.1
  done
  order+=("$now")
  previous=$now
done
printf 'Tab order: %s\n' "${order[@]}"
joined=$(printf '%s|' "${order[@]}")
check "after the speaker card: the player's mute and slider, the browser's, then the headphones" \
  bash -c "[[ '$joined' == *'Громкость — $SPEAKER|Выключить звук — Плеер|Громкость — Плеер|Выключить звук — Браузер|Громкость — Браузер|$HEADPHONES'* ]]"

check "park the pointer" probe park-cursor
check "programs, light" shot programs-light $LIGHT
check "theme dark" probe theme dark
check "park the pointer" probe park-cursor
check "programs, dark" shot programs-dark $DARK
check "theme light" probe theme light
check "the popup stays open across the theme switch" probe wait-visible 1 2000

# A click on the player's mute button mutes its row (both sessions).
read -r mx my <<<"$(control_at "Выключить звук — Плеер")"
xdotool mousemove "$mx" "$my" click 1
check "a click mutes the player" dprobe wait-control "Включить звук — Плеер" 3000
check "park the pointer" probe park-cursor

# Another program turns the player down: the slider follows.
check "the player is turned down elsewhere" probe post 32810 0 0
check "the player's slider follows to 20 within a second" wait_pos "Громкость — Плеер" 20 1000

# The browser refuses: the footer says so and the slider goes back to the value read.
slider=$(slider_rect "Громкость — Браузер" || true)
changed=""
if [[ $slider =~ ^-?[0-9]+,-?[0-9]+,-?[0-9]+,-?[0-9]+$ ]]; then
  IFS=, read -r sl st sr sb <<<"$slider"
  changed=$(footer_change_on_click $((sl + (sr - sl) * 9 / 10)) $(((st + sb) / 2)) refused || true)
fi
if [[ $changed =~ ^[0-9]+$ ]]; then
  echo "footer pixels changed by the refused change: $changed"
  check "the refused change shows its message in the footer" test "$changed" -gt 50
else
  check "the browser's slider (rect '$slider') and the popup are found for the click" false
fi
check "the browser's slider is back at 45" wait_pos "Громкость — Браузер" 45 1000
check "the clicked slider has the focus" bash -c "[ \"\$(\"$wine\" \"$bin/shell_probe.exe\" focus | tr -d '\r' | sed -n 's/.*focus_name=//p')\" = 'Громкость — Браузер' ]"
check "park the pointer" probe park-cursor
check "refused change, light" shot programs-refused-light $LIGHT

# A voice recorder starts recording: its row appears under the microphone.
check "a recorder starts" probe post 32809 0 0
check "its row appears within a second" dprobe wait-control "Громкость — Диктофон" 1000
check "theme dark" probe theme dark
check "park the pointer" probe park-cursor
check "recording programs, dark" shot recording-dark $DARK
check "theme light" probe theme light
check "recording programs, light" shot recording-light $LIGHT

# The player quits: its row goes, the focus stays on the browser's slider.
check "the player quits" probe post 32811 0 0
check "its row is gone within a second" wait_gone "Громкость — Плеер" 1000
check "the browser's slider keeps the focus" bash -c "[ \"\$(\"$wine\" \"$bin/shell_probe.exe\" focus | tr -d '\r' | sed -n 's/.*focus_name=//p')\" = 'Громкость — Браузер' ]"

# Hidden and shown again: the rows are read anew.
check "hide" probe close
check "hidden" probe wait-visible 0 10000
check "show again" probe show
check "visible again" probe wait-visible 1 10000
check "the browser's row is back" dprobe wait-control "Громкость — Браузер" 3000
check "the recorder's row is back" dprobe wait-control "Громкость — Диктофон" 3000
