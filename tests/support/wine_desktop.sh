# Shell functions for Wine tests with windows (source this file): a private Xvfb display and
# Wine's virtual desktop with its taskbar and notification area.

# start_private_xvfb SIZE: starts Xvfb with a SIZE (WxH) screen on a display number of its own;
# sets xvfb_pid and display and exports DISPLAY. Xvfb chooses the number itself, under its own
# lock, and reports it once it accepts connections: tests that start at the same moment can
# never end up on one display (a number that only looked free to a script could be won by
# another test's server while ours was still on its way out, and both tests then drove one
# screen).
start_private_xvfb() {
  local size=$1 number_file
  display=""
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$number_file" ] && display=":$(tr -d '\n' <"$number_file")"
  rm -f "$number_file"
  [ -n "$display" ] || { echo "Xvfb did not start or reported no display" >&2; return 1; }
  export DISPLAY=$display
}

# use_virtual_desktop WINE WINESERVER SIZE: every process of the prefix then runs inside one
# virtual desktop of SIZE, which has a taskbar and a notification area; the light theme is the
# starting point.
use_virtual_desktop() {
  local wine=$1 wineserver=$2 size=$3
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
  "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$size" /f >/dev/null
  "$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' /v AppsUseLightTheme \
    /t REG_DWORD /d 1 /f >/dev/null
}
