# Sourced by the voice tests that drive Tessaron.exe itself; needs wine, bin and the probe,
# dprobe functions of the sourcing script.

# start_tessaron EXE [STDERR_FILE]: starts the application on the desktop and shows its
# popup; app_pid is its process. What Wine writes about it goes to STDERR_FILE.
start_tessaron() {
  "$wine" "$1" 2>"${2:-/dev/null}" &
  app_pid=$!
  probe wait-window 60000 && probe park-cursor && probe show && probe wait-visible 1 10000
}

# open_voice_page MICROPHONE: from the device list, with real input on the microphone card's
# voice button.
open_voice_page() {
  local card="Улучшение голоса — $1" vx vy
  read -r vx vy <<<"$(dprobe wait-control "$card" 10000 | sed -n 's/^at=\([0-9-]*\),\([0-9-]*\) .*/\1 \2/p')"
  [ -n "${vx:-}" ] || return 1
  xdotool mousemove "$vx" "$vy" click 1
  probe expect-popup "Вернуться к звуку" && probe park-cursor
}
