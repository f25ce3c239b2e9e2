# Shell functions for Wine tests with windows (source this file): a private Xvfb display and
# Wine's virtual desktop with its taskbar and notification area.

# start_private_xvfb FIRST LAST SIZE: starts Xvfb on the first free display number in
# FIRST..LAST with a SIZE (WxH) screen; sets xvfb_pid and display and exports DISPLAY.
# Another test may take the same free-looking number at the same moment: then the next is tried.
start_private_xvfb() {
  local first=$1 last=$2 size=$3 n
  display=""
  for n in $(seq "$first" "$last"); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 200); do
      # Our own server must be the one answering, not one that won the number.
      if xdpyinfo -display ":$n" >/dev/null 2>&1 && kill -0 "$xvfb_pid" 2>/dev/null; then display=":$n"; break; fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$display" ] && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  [ -n "$display" ] || { echo "could not start Xvfb on any free display" >&2; return 1; }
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
